// One byte out through the serial layer, echoed on the pty's other side, and back in through the layer
// (read interval 1 ms), against the same trip on a bare pty with plain write() and read().
//
// Usage: layer_roundtrip [trips]   (10000 by default)
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/ErrorCodes.h"
#include "platform/Event.h"
#include "platform/SerialPort.h"
#include "support/PtyPair.h"

namespace {

using Clock = std::chrono::steady_clock;
// main subtracts this interval, as 1 × 1000 = 1000 µs, from the layer's median.
constexpr std::uint32_t kReadIntervalMs = 1;
// The layer waits at most 5000 ms for each echo before the run is abandoned.
constexpr std::uint32_t kGiveUpMs = 5000;

// Sends back every byte that comes to the pty's master side until its stop pipe is written.
class Echo {
 public:
  explicit Echo(int master) : master_(master) {
    // The pipe must exist before the thread starts, because Run polls its read end from the first
    // pass.
    if (::pipe2(stop_, O_CLOEXEC) != 0) std::abort();
    thread_ = std::thread([this] { Run(); });
  }
  ~Echo() {
    const char stop = 1;
    // One byte on the stop pipe wakes the thread's poll. The join comes before the pipe is closed,
    // so the thread never polls a closed descriptor.
    [[maybe_unused]] const ssize_t n = ::write(stop_[1], &stop, 1);
    thread_.join();
    ::close(stop_[0]);
    ::close(stop_[1]);
  }

 private:
  void Run() {
    std::uint8_t buffer[256];
    for (;;) {
      pollfd fds[2] = {{stop_[0], POLLIN, 0}, {master_, POLLIN, 0}};
      // A failed poll, such as one interrupted by a signal, simply retries.
      if (::poll(fds, 2, -1) < 0) continue;
      // The stop pipe is checked first, so a stop wins even when data is also waiting.
      if (fds[0].revents) return;
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n > 0) {
        [[maybe_unused]] const ssize_t w = ::write(master_, buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || (n < 0 && errno != EAGAIN)) {
        return;
      }
    }
  }

  int master_;
  int stop_[2] = {-1, -1};
  std::thread thread_;
};

struct Percentiles {
  double p50;
  double p99;
};

// The vector is taken by value, so sorting leaves the caller's data alone. With 10,000 trips, p50
// is index 5000 and p99 is index 9900. With the floor of 100, they are 50 and 99.
Percentiles Summarise(std::vector<double> micros) {
  std::sort(micros.begin(), micros.end());
  return {micros[micros.size() / 2], micros[micros.size() * 99 / 100]};
}

double MicrosSince(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

std::vector<double> LayerTrips(const std::string& slavePath, int trips) {
  auto port = platform::OpenSerialPort(slavePath);
  // Both opening and setting the read interval must succeed, or the run exits 1 with the
  // platform's last error.
  if (!port || !port->SetReadInterval(kReadIntervalMs)) {
    std::fprintf(stderr, "cannot open %s: %u\n", slavePath.c_str(), platform::LastError());
    std::exit(1);
  }
  auto readEvent = platform::Event::Create(true);
  auto writeEvent = platform::Event::Create(true);
  platform::IoRecord readRecord;
  platform::IoRecord writeRecord;
  // Each record carries its own event, and the read's completion is waited on through readEvent.
  readRecord.event = readEvent.get();
  writeRecord.event = writeEvent.get();
  std::uint8_t in[2048];
  std::vector<double> micros;
  micros.reserve(static_cast<std::size_t>(trips));
  for (int trip = 0; trip < trips; ++trip) {
    const std::uint8_t out = static_cast<std::uint8_t>(trip);
    std::uint32_t n = 0;
    const auto start = Clock::now();
    // The read is posted before the byte is written. The timed span therefore runs from posting
    // both until the echo is back in `in`.
    const bool readAtOnce = port->Read(readRecord, in, sizeof in, &n);
    // A write that does not finish at once is waited on through GetResult. If both fail, the run
    // exits 2.
    if (!port->Write(writeRecord, &out, 1, &n) && !port->GetResult(writeRecord, &n, true)) std::exit(2);
    // A read that did not finish at once gets up to 5000 ms for its event, then collects its
    // result without waiting again.
    if (!readAtOnce && (platform::WaitForOne(*readEvent, kGiveUpMs) != platform::kWaitObject0 ||
                        !port->GetResult(readRecord, &n, false))) {
      std::fprintf(stderr, "trip %d: no echo, error %u\n", trip, platform::LastError());
      std::exit(3);
    }
    // The time is taken before the check, so the check is not timed.
    micros.push_back(MicrosSince(start));
    // The sent byte wraps at 256, so trip 256 sends 0 again.
    if (n != 1 || in[0] != out) {
      std::fprintf(stderr, "trip %d: got %u bytes\n", trip, n);
      std::exit(4);
    }
  }
  return micros;
}

std::vector<double> BareTrips(int fd, int trips) {
  std::vector<double> micros;
  micros.reserve(static_cast<std::size_t>(trips));
  for (int trip = 0; trip < trips; ++trip) {
    const std::uint8_t out = static_cast<std::uint8_t>(trip);
    std::uint8_t in = 0;
    const auto start = Clock::now();
    // A blocking write and a blocking one-byte read on the slave. Any short count or a changed
    // byte exits 6.
    if (::write(fd, &out, 1) != 1 || ::read(fd, &in, 1) != 1 || in != out) std::exit(6);
    micros.push_back(MicrosSince(start));
  }
  return micros;
}

void PrintFigure(const char* figure, double value, const char* reference, double referenceValue) {
  // The ratio is layer over bare: 1100 µs against 50 µs prints 22.00.
  std::printf("%s: %.1f us (reference %s %.1f us, ratio %.2f)\n", figure, value, reference, referenceValue,
              value / referenceValue);
}

}  // namespace

int main(int argc, char** argv) {
  // Fewer than 100 trips, including unparsable text that atoi turns into 0, is raised to 100.
  const int trips = argc > 1 ? std::max(100, std::atoi(argv[1])) : 10'000;
  testbench::PtyPair pty;
  if (!pty.ok()) return 1;
  // Held open for the whole run, as a board's driver would be: without it the master side reads EIO, and the
  // echo ends, between the bare trips and the port's opening.
  const int slave = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) return 1;
  testbench::PtyPair::MakeRaw(slave);
  Echo echo(pty.master());

  // The bare trips run first on the same echo, then the layer opens the same slave path.
  const Percentiles bare = Summarise(BareTrips(slave, trips));
  const Percentiles layer = Summarise(LayerTrips(pty.slavePath(), trips));
  const double interval = kReadIntervalMs * 1000.0;

  PrintFigure("layer round trip p50", layer.p50, "bare pty round trip p50", bare.p50);
  PrintFigure("layer round trip p99", layer.p99, "bare pty round trip p99", bare.p99);
  // A layer median of 1080 µs prints 80 µs here, set against the bare median.
  PrintFigure("layer round trip p50 minus the read interval", layer.p50 - interval, "bare pty round trip p50",
              bare.p50);
  ::close(slave);
  return 0;
}
