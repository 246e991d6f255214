#pragma once
// The virtual board run as a child process with its own runtime directory, its standard output on a pipe.
// Header only, so that the window's tests can start boards as well.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#ifndef VIRTUAL_BOARD_PATH
#error "VIRTUAL_BOARD_PATH names the virtual board built for the tests"
#endif

class BoardProcess {
 public:
  // `user`: run as this uid instead of ours (-1: ours); only root can ask for it.
  BoardProcess(const std::string& runtimeDirectory, const std::vector<std::string>& arguments, int user = -1);
  ~BoardProcess();  // a board still running is killed and reaped
  BoardProcess(const BoardProcess&) = delete;
  BoardProcess& operator=(const BoardProcess&) = delete;

  pid_t pid() const { return pid_; }
  // The first line the board prints, without its newline; empty when none came within `timeoutMs`.
  std::string ReadLine(int timeoutMs);
  void Signal(int signal) const;
  // The exit status as waitpid() gives it; -1 when the board did not end within `timeoutMs`.
  int Wait(int timeoutMs);

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  bool reaped_ = false;
};

// Drops to `user` (when not -1) for the rest of this process's life; false when that failed.
bool BecomeUser(int user);

// Runs the virtual board with `arguments` to its end and gives its exit code (-1 when it did not exit).
int RunBoardToEnd(const std::string& runtimeDirectory, const std::vector<std::string>& arguments);

inline bool BecomeUser(int user) {
  if (user == -1) return true;
  const auto id = static_cast<uid_t>(user);
  return ::setgroups(0, nullptr) == 0 && ::setgid(static_cast<gid_t>(id)) == 0 && ::setuid(id) == 0;
}

inline BoardProcess::BoardProcess(const std::string& runtimeDirectory, const std::vector<std::string>& arguments,
                                  int user) {
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return;
  // Everything the child needs is made before the fork: the test process has threads, and after a fork only
  // async-signal-safe calls are sound.
  std::vector<std::string> argv{VIRTUAL_BOARD_PATH};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<std::string> environment{"XDG_RUNTIME_DIR=" + runtimeDirectory};
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::string(*entry).rfind("XDG_RUNTIME_DIR=", 0) != 0) environment.emplace_back(*entry);
  }
  std::vector<char*> rawArgv;
  for (std::string& a : argv) rawArgv.push_back(a.data());
  rawArgv.push_back(nullptr);
  std::vector<char*> rawEnvironment;
  for (std::string& e : environment) rawEnvironment.push_back(e.data());
  rawEnvironment.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(pipeEnds[1], STDOUT_FILENO);
    if (!BecomeUser(user)) ::_exit(126);
    ::execve(rawArgv[0], rawArgv.data(), rawEnvironment.data());
    ::_exit(127);
  }
  ::close(pipeEnds[1]);
  output_ = pipeEnds[0];
}

inline BoardProcess::~BoardProcess() {
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (output_ >= 0) ::close(output_);
}

inline std::string BoardProcess::ReadLine(int timeoutMs) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd fd{output_, POLLIN, 0};
    if (::poll(&fd, 1, 50) <= 0) continue;
    char c = 0;
    if (::read(output_, &c, 1) != 1) break;
    if (c == '\n') return line;
    line += c;
  }
  return {};
}

inline void BoardProcess::Signal(int signal) const { ::kill(pid_, signal); }

inline int BoardProcess::Wait(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      reaped_ = true;
      return status;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return -1;
}

inline int RunBoardToEnd(const std::string& runtimeDirectory, const std::vector<std::string>& arguments) {
  BoardProcess board(runtimeDirectory, arguments);
  const int status = board.Wait(30000);
  return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
