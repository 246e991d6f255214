/*
 * Opens a pseudo-terminal master without making it the controlling terminal, then grants and
 * unlocks it and records the slave's path. The master stays open until destruction. If any step
 * fails, slavePath stays empty.
 */
#pragma once
// A pseudo-terminal pair held open for the length of a test.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

class Pty {
 public:
  Pty() : master_(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0) {
      char name[128] = {};
      if (::ptsname_r(master_, name, sizeof name) == 0) slavePath_ = name;
    }
  }
  ~Pty() {
    if (master_ >= 0) ::close(master_);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  const std::string& slavePath() const { return slavePath_; }

 private:
  int master_;
  std::string slavePath_;
};
