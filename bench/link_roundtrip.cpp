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
#include "support/PtyPair.h"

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
    if (!pty_.ok()) {
      std::perror("pty");
      std::exit(1);
    }
    echo_ = std::thread([this] { Echo(); });
  }
  ~EchoPty() {
    running_ = false;
    echo_.join();
  }
  const std::string& Path() const { return pty_.slavePath(); }

 private:
  void Echo() {
    unsigned char buffer[4096];
    while (running_) {
      pollfd p{pty_.master(), POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0 || (p.revents & POLLIN) == 0) continue;
      const ssize_t n = ::read(pty_.master(), buffer, sizeof buffer);
      if (n > 0) (void)pty_.Send(buffer, static_cast<std::size_t>(n));
    }
  }

  testbench::PtyPair pty_;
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

void Configure(TComm32& comm, const std::string& path) {
  comm.BaudRate = 19200;
  comm.Bits = 8;
  comm.StopBits = 1;
  comm.CommPort = path;
  comm.ReadInterval = kReadIntervalMs;
}

// The whole link: WriteData, the writer, the pty, the echo, the reader, the owner's message loop.
class ComponentTrips {
 public:
  ComponentTrips() : comm_(loop_) {
    Configure(comm_, pty_.Path());
    comm_.SetOnReceiveData([this](TComm32*, const std::uint8_t*, std::uint16_t length) { received_ += length; });
    if (!comm_.OpenPort()) std::exit(1);
  }
  ~ComponentTrips() { comm_.ClosePort(); }

  void Run(int trips, std::vector<double>& times) {
    for (int i = 0; i < trips; ++i) {
      ++byte_;
      const std::size_t expected = received_ + 1;
      const auto start = Clock::now();
      comm_.WriteData(&byte_, 1);
      if (!loop_.DispatchUntil([&] { return received_ >= expected; }, 5000)) {
        std::fprintf(stderr, "a trip through the link was lost\n");
        std::exit(1);
      }
      times.push_back(Micros(Clock::now() - start));
    }
  }

 private:
  EchoPty pty_;
  platform::PlainMessageLoop loop_;
  TComm32 comm_;
  std::size_t received_ = 0;
  std::uint8_t byte_ = 0;
};

// write() and poll() on a raw pty: the least a round trip through the same echo can cost.
class BareTrips {
 public:
  BareTrips() : fd_(::open(pty_.Path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    termios raw{};
    ::tcgetattr(fd_, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(fd_, TCSANOW, &raw);
  }
  ~BareTrips() { ::close(fd_); }

  void Run(int trips, std::vector<double>& times) {
    for (int i = 0; i < trips; ++i) {
      ++byte_;
      const auto start = Clock::now();
      if (::write(fd_, &byte_, 1) != 1) std::exit(1);
      pollfd p{fd_, POLLIN, 0};
      std::uint8_t back = 0;
      if (::poll(&p, 1, 5000) != 1 || ::read(fd_, &back, 1) != 1) std::exit(1);
      times.push_back(Micros(Clock::now() - start));
    }
  }

 private:
  EchoPty pty_;
  int fd_;
  std::uint8_t byte_ = 0;
};

#ifdef TESTBENCH_HAVE_QTSERIALPORT
// QSerialPort in a QCoreApplication event loop, answering readyRead.
class QtTrips {
 public:
  QtTrips() {
    port_.setPortName(QString::fromStdString(pty_.Path()));
    if (!port_.open(QIODevice::ReadWrite)) {
      std::fprintf(stderr, "QSerialPort: %s\n", port_.errorString().toStdString().c_str());
      std::exit(1);
    }
    port_.setBaudRate(19200);
    port_.setDataBits(QSerialPort::Data8);
    port_.setStopBits(QSerialPort::OneStop);
    QObject::connect(&port_, &QSerialPort::readyRead, [this] { Answer(); });
  }

  void Run(int trips, std::vector<double>& times) {
    times_ = &times;
    left_ = trips;
    Send();
    QCoreApplication::exec();
  }

 private:
  void Send() {
    ++byte_;
    start_ = Clock::now();
    port_.write(&byte_, 1);
  }
  void Answer() {
    port_.readAll();
    times_->push_back(Micros(Clock::now() - start_));
    if (--left_ == 0) {
      QCoreApplication::quit();
    } else {
      Send();
    }
  }

  EchoPty pty_;
  QSerialPort port_;
  std::vector<double>* times_ = nullptr;
  int left_ = 0;
  char byte_ = 0;
  Clock::time_point start_;
};
#endif

}  // namespace

int main(int argc, char** argv) {
  const int trips = argc > 1 ? std::atoi(argv[1]) : 10000;
  // The ways take turns in rounds, so a change in the machine's load falls on all of them alike.
  constexpr int kRounds = 10;
  std::vector<double> bareTimes, componentTimes;
  BareTrips bare;
  ComponentTrips component;
#ifdef TESTBENCH_HAVE_QTSERIALPORT
  QCoreApplication app(argc, argv);
  std::vector<double> qtTimes;
  QtTrips qt;
#endif
  for (int round = 0; round < kRounds; ++round) {
    const int n = trips / kRounds + (round < trips % kRounds ? 1 : 0);
    bare.Run(n, bareTimes);
    component.Run(n, componentTimes);
#ifdef TESTBENCH_HAVE_QTSERIALPORT
    qt.Run(n, qtTimes);
#endif
  }
  const Percentiles b = Summarise(std::move(bareTimes));
  const Percentiles c = Summarise(std::move(componentTimes));
  const double overhead = c.p50 - kReadIntervalMs * 1000.0;
  Line("round trip p50", c.p50, "bare pty round trip p50", b.p50);
  Line("round trip p99", c.p99, "bare pty round trip p99", b.p99);
  Line("round trip p50 minus the read interval", overhead, "bare pty round trip p50", b.p50);
#ifdef TESTBENCH_HAVE_QTSERIALPORT
  const Percentiles q = Summarise(std::move(qtTimes));
  Line("round trip p50 minus the read interval", overhead, "QSerialPort p50", q.p50);
  Line("round trip p99", c.p99, "QSerialPort p99", q.p99);
#endif
  return 0;
}
