#pragma once
// A pseudo-terminal for tests and benchmarks: the master side stays here as "the other end of the cable", the
// slave side is opened by path as the port under test. Both sides are raw lines, so every byte crosses
// unchanged. Settings set or read through the master are the slave's: the kernel keeps one set for the line.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace testbench {

class PtyPair {
 public:
  PtyPair() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    char name[128] = {};
    if (::ptsname_r(master_, name, sizeof name) != 0) return;
    slavePath_ = name;
    // Settings made through the master are the line's, so the slave is raw before anyone opens it, and bytes
    // written before the port opens are not changed either. Opening the slave here would leave the master
    // reporting a hang-up until the port opens.
    MakeRaw(master_);
  }
  ~PtyPair() { CloseMaster(); }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  bool ok() const { return master_ >= 0 && !slavePath_.empty(); }
  const std::string& slavePath() const { return slavePath_; }
  int master() const { return master_; }

  // The other end goes away, as an unplugged device would.
  void CloseMaster() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

  termios Settings() const {
    termios settings{};
    ::tcgetattr(master_, &settings);
    return settings;
  }
  void SetSettings(const termios& settings) { ::tcsetattr(master_, TCSANOW, &settings); }

  // Writes every byte from the master side; false when the pty refuses.
  bool Send(const void* data, std::size_t size, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::size_t done = 0;
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (done < size) {
      const ssize_t n = ::write(master_, bytes + done, size - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n < 0 && errno != EAGAIN) {
        return false;
      } else if (!WaitFor(POLLOUT, end)) {
        return false;
      }
    }
    return true;
  }
  bool Send(const std::vector<std::uint8_t>& bytes, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    return Send(bytes.data(), bytes.size(), timeout);
  }
  bool Send(std::string_view bytes, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    return Send(bytes.data(), bytes.size(), timeout);
  }

  // Reads from the master side until `count` bytes have come or the time-out passes; returns what came.
  std::vector<std::uint8_t> Receive(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::vector<std::uint8_t> got;
    const auto end = std::chrono::steady_clock::now() + timeout;
    std::uint8_t chunk[4096];
    while (got.size() < count) {
      const ssize_t n = ::read(master_, chunk, std::min(sizeof chunk, count - got.size()));
      if (n > 0) {
        got.insert(got.end(), chunk, chunk + n);
      } else if ((n < 0 && errno != EAGAIN) || !WaitFor(POLLIN, end)) {
        break;
      }
    }
    return got;
  }
  // The same as text, for tests that speak in strings.
  std::string ReceiveText(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const std::vector<std::uint8_t> got = Receive(count, timeout);
    return {got.begin(), got.end()};
  }

  // Everything the master side can read within `quiet` of silence.
  std::vector<std::uint8_t> Drain(std::chrono::milliseconds quiet = std::chrono::milliseconds(50)) {
    std::vector<std::uint8_t> got;
    std::uint8_t chunk[4096];
    for (;;) {
      const ssize_t n = ::read(master_, chunk, sizeof chunk);
      if (n > 0) {
        got.insert(got.end(), chunk, chunk + n);
      } else if (n == 0 || (n < 0 && errno != EAGAIN) ||
                 !WaitFor(POLLIN, std::chrono::steady_clock::now() + quiet)) {
        return got;
      }
    }
  }

  static void MakeRaw(int fd) {
    termios line{};
    if (::tcgetattr(fd, &line) != 0) return;
    ::cfmakeraw(&line);
    line.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    line.c_cc[VMIN] = 1;
    line.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSANOW, &line);
  }

 private:
  bool WaitFor(short events, std::chrono::steady_clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd fd{master_, events, 0};
    return ::poll(&fd, 1, static_cast<int>(left.count())) > 0 && (fd.revents & events);
  }

  int master_ = -1;
  std::string slavePath_;
};

}  // namespace testbench
