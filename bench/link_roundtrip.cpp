// One byte's round trip: WriteData -> pty -> an echo on the far side -> OnReceiveData on the owner's thread,
// against a bare pty round trip and against QSerialPort on the same kind of pty, all in the same run.
//
// Prints one line per figure: <figure>: <value> <unit> (reference <name> <value> <unit>, ratio <r>)
// Usage: link_roundtrip [trips]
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
#include <vector>

#include "Comm32/Comm32.h"
#include "platform/NotifyWindow.h"

#ifdef TESTBENCH_HAVE_QTSERIALPORT
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSerialPort>
#endif

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::int32_t kReadIntervalMs = 1;

// A pty whose far side sends back every byte it gets.
class EchoPty {
 public:
  EchoPty() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
      std::perror("pty");
      std::exit(1);
    }
    char name[128] = {};
    ::ptsname_r(master_, name, sizeof name);
    path_ = name;
    echo_ = std::thread([this] { Echo(); });
  }
  ~EchoPty() {
    running_ = false;
    echo_.join();
    ::close(master_);
  }
  const std::string& Path() const { return path_; }

 private:
  void Echo() {
    unsigned char buffer[4096];
    while (running_) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0 || (p.revents & POLLIN) == 0) continue;
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n > 0) (void)!::write(master_, buffer, static_cast<std::size_t>(n));
    }
  }

  int master_ = -1;
  std::string path_;
  std::atomic<bool> running_{true};
  std::thread echo_;
};

struct Percentiles {
  double p50 = 0;
  double p99 = 0;
};

Percentiles Summarise(std::vector<double> microseconds) {
  std::sort(microseconds.begin(), microseconds.end());
  auto at = [&](double q) { return microseconds[static_cast<std::size_t>(q * static_cast<double>(microseconds.size() - 1))]; };
  return {at(0.50), at(0.99)};
}

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

void Line(const char* figure, double value, const char* reference, double referenceValue) {
  const double ratio = referenceValue != 0 ? value / referenceValue : 0;
  std::printf("%s: %.1f us (reference %s %.1f us, ratio %.3g)\n", figure, value, reference, referenceValue, ratio);
}

Percentiles ComponentTrips(int trips) {
  EchoPty pty;
  platform::PlainMessageLoop loop;
  TComm32 comm(loop);
  comm.BaudRate = 19200;
  comm.Bits = 8;
  comm.StopBits = 1;
  comm.CommPort = pty.Path();
  comm.ReadInterval = kReadIntervalMs;
  std::size_t received = 0;
  comm.SetOnReceiveData([&](TComm32*, const std::uint8_t*, std::uint16_t length) { received += length; });
  if (!comm.OpenPort()) std::exit(1);
  std::vector<double> times;
  times.reserve(static_cast<std::size_t>(trips));
  std::uint8_t byte = 0;
  for (int i = 0; i < trips; ++i) {
    ++byte;
    const std::size_t expected = received + 1;
    const auto start = Clock::now();
    comm.WriteData(&byte, 1);
    if (!loop.DispatchUntil([&] { return received >= expected; }, 5000)) {
      std::fprintf(stderr, "trip %d lost\n", i);
      std::exit(1);
    }
    times.push_back(Micros(Clock::now() - start));
  }
  comm.ClosePort();
  return Summarise(std::move(times));
}

Percentiles BareTrips(int trips) {
  EchoPty pty;
  const int fd = ::open(pty.Path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios raw{};
  ::tcgetattr(fd, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(fd, TCSANOW, &raw);
  std::vector<double> times;
  times.reserve(static_cast<std::size_t>(trips));
  std::uint8_t byte = 0;
  for (int i = 0; i < trips; ++i) {
    ++byte;
    const auto start = Clock::now();
    if (::write(fd, &byte, 1) != 1) std::exit(1);
    pollfd p{fd, POLLIN, 0};
    std::uint8_t back = 0;
    if (::poll(&p, 1, 5000) != 1 || ::read(fd, &back, 1) != 1) std::exit(1);
    times.push_back(Micros(Clock::now() - start));
  }
  ::close(fd);
  return Summarise(std::move(times));
}

#ifdef TESTBENCH_HAVE_QTSERIALPORT
Percentiles QtTrips(int trips, int argc, char** argv) {
  QCoreApplication app(argc, argv);
  EchoPty pty;
  QSerialPort port;
  port.setPortName(QString::fromStdString(pty.Path()));
  if (!port.open(QIODevice::ReadWrite)) {
    std::fprintf(stderr, "QSerialPort: %s\n", port.errorString().toStdString().c_str());
    std::exit(1);
  }
  port.setBaudRate(19200);
  port.setDataBits(QSerialPort::Data8);
  port.setStopBits(QSerialPort::OneStop);
  std::vector<double> times;
  times.reserve(static_cast<std::size_t>(trips));
  char byte = 0;
  Clock::time_point start;
  auto send = [&] {
    ++byte;
    start = Clock::now();
    port.write(&byte, 1);
  };
  QObject::connect(&port, &QSerialPort::readyRead, [&] {
    port.readAll();
    times.push_back(Micros(Clock::now() - start));
    if (static_cast<int>(times.size()) == trips) {
      app.quit();
    } else {
      send();
    }
  });
  send();
  app.exec();
  port.close();
  return Summarise(std::move(times));
}
#endif

}  // namespace

int main(int argc, char** argv) {
  const int trips = argc > 1 ? std::atoi(argv[1]) : 10000;
  const Percentiles bare = BareTrips(trips);
  const Percentiles component = ComponentTrips(trips);
  Line("round trip p50", component.p50, "bare pty round trip p50", bare.p50);
  Line("round trip p99", component.p99, "bare pty round trip p99", bare.p99);
  const double overhead = component.p50 - kReadIntervalMs * 1000.0;
  Line("round trip p50 minus the read interval", overhead, "bare pty round trip p50", bare.p50);
#ifdef TESTBENCH_HAVE_QTSERIALPORT
  const Percentiles qt = QtTrips(trips, argc, argv);
  Line("round trip p50 minus the read interval", overhead, "QSerialPort p50", qt.p50);
  Line("round trip p99", component.p99, "QSerialPort p99", qt.p99);
#endif
  return 0;
}
