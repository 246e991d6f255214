/*
 * Runs the virtual board as a forked child with its standard output on a pipe and XDG_RUNTIME_DIR
 * set to the given directory. The constructor forks and execs, ReadLine reads the pipe, and Wait
 * reaps the child without blocking. The destructor kills and reaps whatever Wait did not, then
 * closes the pipe.
 */
#include "BoardProcess.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#ifndef VIRTUAL_BOARD_PATH
#error "VIRTUAL_BOARD_PATH names the virtual board built for the tests"
#endif

// Groups and gid are changed before setuid, because after setuid a non-root process can no longer
// change them. The one number serves as both uid and gid.
bool BecomeUser(int user) {
  if (user == -1) return true;
  const auto id = static_cast<uid_t>(user);
  return ::setgroups(0, nullptr) == 0 && ::setgid(static_cast<gid_t>(id)) == 0 && ::setuid(id) == 0;
}

BoardProcess::BoardProcess(const std::string& runtimeDirectory, const std::vector<std::string>& arguments,
                           int user) {
  int pipeEnds[2];
  // If this fails, pid_ and output_ stay -1 and the destructor does nothing.
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return;
  std::vector<std::string> argv{VIRTUAL_BOARD_PATH};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> rawArgv;
  for (std::string& a : argv) rawArgv.push_back(a.data());
  rawArgv.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(pipeEnds[1], STDOUT_FILENO);
    ::setenv("XDG_RUNTIME_DIR", runtimeDirectory.c_str(), 1);
    // Exit code 126 marks a failed user switch and 127 a failed exec, so both can be told apart in
    // Wait's status.
    if (!BecomeUser(user)) ::_exit(126);
    ::execv(rawArgv[0], rawArgv.data());
    ::_exit(127);
  }
  ::close(pipeEnds[1]);
  output_ = pipeEnds[0];
}

BoardProcess::~BoardProcess() {
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (output_ >= 0) ::close(output_);
}

// Reads one byte per call so that nothing after the newline leaves the pipe. With "ready" and no
// newline, the result is "" once the deadline passes or the pipe ends.
std::string BoardProcess::ReadLine(int timeoutMs) {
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

void BoardProcess::Signal(int signal) const { ::kill(pid_, signal); }

int BoardProcess::Wait(int timeoutMs) {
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

int RunBoardToEnd(const std::string& runtimeDirectory, const std::vector<std::string>& arguments) {
  BoardProcess board(runtimeDirectory, arguments);
  const int status = board.Wait(30000);
  // A board exiting with 3 gives 3, while one killed by a signal or still running after 30 s gives
  // -1.
  return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
