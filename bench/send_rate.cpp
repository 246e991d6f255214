// How many WriteData requests a second reach the far side of a pty, against a bare single-byte write() loop on
// a pty in the same run; and whether the writer's queue stays flat when fed one byte a millisecond.
//
// Prints one line per figure: <figure>: <value> <unit> (reference <name> <value> <unit>, ratio <r>)
// Usage: send_rate [requests] [ticks at 1 ms]
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "Comm32/Comm32.h"
#include "Comm32/WriteThread.h"
#include "platform/NotifyWindow.h"
#include "platform/TickTimer.h"
#include "support/PtyPair.h"

namespace {

using Clock = std::chrono::steady_clock;

// A pty and a thread that reads and counts whatever reaches its far side.
class DrainedPty {
 public:
  DrainedPty() {
    if (!pty_.ok()) {
      std::perror("pty");
      std::exit(1);
    }
    drain_ = std::thread([this] { Drain(); });
  }
  ~DrainedPty() {
    running_ = false;
    drain_.join();
  }

  const std::string& Path() const { return pty_.slavePath(); }
  std::size_t Count() const { return count_.load(std::memory_order_acquire); }
  bool WaitForCount(std::size_t n, std::chrono::seconds limit) const {
    const auto end = Clock::now() + limit;
    while (Count() < n) {
      if (Clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
  }

 private:
  void Drain() {
    unsigned char buffer[65536];
    while (running_) {
      pollfd p{pty_.master(), POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0 || (p.revents & POLLIN) == 0) continue;
      const ssize_t n = ::read(pty_.master(), buffer, sizeof buffer);
      if (n > 0) count_.fetch_add(static_cast<std::size_t>(n), std::memory_order_release);
    }
  }

  testbench::PtyPair pty_;
  std::atomic<bool> running_{true};
  std::atomic<std::size_t> count_{0};
  std::thread drain_;
};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void Line(const char* figure, double value, const char* unit, const char* reference, double referenceValue,
          const char* referenceUnit) {
  const double ratio = referenceValue != 0 ? value / referenceValue : 0;
  std::printf("%s: %.6g %s (reference %s %.6g %s, ratio %.4g)\n", figure, value, unit, reference, referenceValue,
              referenceUnit, ratio);
}

void Configure(TComm32& comm, const std::string& path) {
  comm.BaudRate = 19200;
  comm.Bits = 8;
  comm.StopBits = 1;
  comm.CommPort = path;
  comm.ReadInterval = 1;
}

// Requests a second from the first WriteData to the last byte at the far side.
double ComponentRate(std::size_t requests) {
  DrainedPty pty;
  platform::PlainMessageLoop loop;
  TComm32 comm(loop);
  Configure(comm, pty.Path());
  if (!comm.OpenPort()) std::exit(1);
  std::uint8_t byte = 0;
  const auto start = Clock::now();
  for (std::size_t i = 0; i < requests; ++i) {
    ++byte;
    if (!comm.WriteData(&byte, 1)) {
      std::fprintf(stderr, "WriteData refused at %zu\n", i);
      std::exit(1);
    }
  }
  if (!pty.WaitForCount(requests, std::chrono::seconds(120))) {
    std::fprintf(stderr, "only %zu of %zu bytes arrived\n", pty.Count(), requests);
    std::exit(1);
  }
  const double rate = static_cast<double>(requests) / Seconds(Clock::now() - start);
  comm.ClosePort();
  return rate;
}

// The same count of single-byte write() calls on a raw pty.
double BareWriteRate(std::size_t requests) {
  DrainedPty pty;
  const int fd = ::open(pty.Path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios raw{};
  ::tcgetattr(fd, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(fd, TCSANOW, &raw);
  std::uint8_t byte = 0;
  const auto start = Clock::now();
  for (std::size_t i = 0; i < requests; ++i) {
    ++byte;
    if (::write(fd, &byte, 1) != 1) {
      std::perror("write");
      std::exit(1);
    }
  }
  pty.WaitForCount(requests, std::chrono::seconds(120));
  const double rate = static_cast<double>(requests) / Seconds(Clock::now() - start);
  ::close(fd);
  return rate;
}

// The longest the writer's queue got while one byte was posted every millisecond.
std::size_t LongestQueueAtOneMillisecond(std::uint32_t ticks) {
  DrainedPty pty;
  platform::PlainMessageLoop loop;
  TComm32 comm(loop);
  Configure(comm, pty.Path());
  if (!comm.OpenPort()) std::exit(1);
  std::atomic<std::uint32_t> sent{0};
  std::atomic<std::size_t> longest{0};
  std::uint8_t byte = 0;
  const std::uint32_t timer = platform::StartTickTimer(1, [&] {
    if (sent.load() == ticks) return;
    ++byte;
    comm.WriteData(&byte, 1);
    sent.fetch_add(1);
    longest.store(std::max(longest.load(), comm.WriteThread()->Queue().Size()));
  });
  while (sent.load() < ticks) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  platform::KillTickTimer(timer);
  pty.WaitForCount(ticks, std::chrono::seconds(30));
  comm.ClosePort();
  return longest.load();
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t requests = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200000;
  const std::uint32_t ticks = argc > 2 ? static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10)) : 3000;

  const double bare = BareWriteRate(requests);
  const double component = ComponentRate(requests);
  Line("send rate through a pty", component, "requests/s", "bare single-byte write() loop", bare, "requests/s");

  const std::size_t longest = LongestQueueAtOneMillisecond(ticks);
  Line("writer queue at a 1 ms rate, longest", static_cast<double>(longest), "requests", "requests posted", ticks,
       "requests");
  return 0;
}
