#pragma once
// The virtual board run as a child process with its own runtime directory, its standard output on a pipe.
#include <sys/types.h>

#include <string>
#include <vector>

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
