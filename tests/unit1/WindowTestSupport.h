#pragma once
// What the window tests share: a real QApplication on the offscreen platform, a pty whose slave side is the
// port under test, a device source scripted by the test, a settable clock, and a window made fresh per test.
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPoint>
#include <QRect>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "Unit1/LinkState.h"
#include "Unit1/TShape.h"
#include "Unit1/TickQueue.h"
#include "Unit1/TimeOfDay.h"
#include "Unit1/Unit1.h"
#include "platform/DeviceSource.h"
#include "platform/TickTimer.h"
#include "support/PtyPair.h"

// Readable failures for the Qt values the tests compare.
inline void PrintTo(const QRect& r, std::ostream* os) {
  *os << "QRect(" << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height() << ")";
}
inline void PrintTo(const QPoint& p, std::ostream* os) { *os << "QPoint(" << p.x() << ", " << p.y() << ")"; }
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace testbench {

// Generous: only a guard against hangs on a loaded machine.
inline constexpr int kHangGuardMs = 10'000;

// The one QApplication of the test program, on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
// It is made on first use and destroyed when the tests end, before the process's exit handlers run.
QApplication& TestApp();

// Runs the event loop until `done` holds or the guard passes; returns done().
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = kHangGuardMs) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > timeoutMs) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Lets the event loop run for a while (for "nothing happens" checks).
inline void RunEventsFor(int ms) {
  WaitUntil([] { return false; }, ms);
}

// The shared pty pair, read the way a window test needs: waiting runs the event loop, so the window's own
// timers and notifications go on while the test waits for bytes.
class Pty : public PtyPair {
 public:
  // What the port wrote, waiting until `count` bytes came (or the guard passed).
  std::vector<std::uint8_t> Read(std::size_t count, int timeoutMs = kHangGuardMs) {
    std::vector<std::uint8_t> got;
    WaitUntil(
        [&] {
          std::uint8_t buffer[256];
          const ssize_t n = ::read(master(), buffer, sizeof buffer);
          if (n > 0) got.insert(got.end(), buffer, buffer + n);
          return got.size() >= count;
        },
        timeoutMs);
    return got;
  }
  // Whatever the port wrote in the next `ms` milliseconds.
  std::vector<std::uint8_t> ReadFor(int ms) { return Read(static_cast<std::size_t>(-1), ms); }

  void Write(const std::vector<std::uint8_t>& bytes) {
    ASSERT_EQ(::write(master(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // True once no slave side is open any more (the port was closed).
  bool Hungup() const {
    pollfd p{master(), POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP) != 0;
  }
};

// Devices as the test says: one class holding "COM", with the devices the test puts in it.
class ScriptedDevices final : public platform::DeviceSource {
 public:
  platform::ClassStatus ClassAt(std::size_t index, platform::DeviceClass& out) override {
    if (index > 0) return platform::ClassStatus::NoMoreClasses;
    out = {"virtual", "Virtual serial ports (COM)"};
    return platform::ClassStatus::Ok;
  }
  bool PresentDevices(const platform::DeviceClass&, std::vector<platform::DeviceInfo>& out) override {
    ++scans;
    out.clear();
    for (const auto& name : names) out.push_back({name, "Arduino Uno"});
    return true;
  }
  // A board named as the virtual boards name themselves, on `path`.
  void Plug(const std::string& path) { names = {"Virtual Arduino Uno (" + path + ")"}; }
  void Unplug() { names.clear(); }

  std::vector<std::string> names;
  int scans = 0;
};

// A clock the test sets; the tick reads it from the timer's thread.
inline std::atomic<std::int32_t> g_fakeNowMs{0};
inline std::int32_t FakeNow() { return g_fakeNowMs.load(); }

// The process-wide link state as it is at start, so no test sees what an earlier one left.
inline void ResetLinkState() {
  Counter = 0;
  Connected = false;
  TickTimer = 0;
  Maximized = false;
  SentTicks.Clear();
}

// A fresh window on scripted devices, and the process-wide link state as it is at start.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    ResetLinkState();
    form = std::make_unique<TForm1>(devices);
  }
  void TearDown() override {
    form.reset();
    SetTimeOfDaySource(nullptr);
  }

  // Manual mode, then the port typed into the list: what a user does to open a port by hand.
  void ChoosePort(const std::string& name) {
    if (form->mode->isChecked()) form->mode->setChecked(false);
    form->lcom->setEditText(QString::fromStdString(name));
  }
  QStringList LogLines() const {
    const QString text = form->Memo1->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
  }
  QRgb Indicator() const { return form->ind->BrushColor().rgba(); }

  ScriptedDevices devices;
  std::unique_ptr<TForm1> form;
};

}  // namespace testbench
