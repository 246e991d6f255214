// Line settings through a port on a pty, and line-error waits fed by counters a pty does not keep.
#include <mutex>
#include <thread>

#include "SerialPortTestSupport.h"
#include "platform/LinuxSerialPort.h"

namespace testbench {
namespace {

using platform::LastError;
using platform::LineErrorCounters;
using platform::LineSettings;

// Starts from the settings found and changes rate, stop bits and hardware flow. Each value must
// read back, and parity must keep its starting value. Rates 50 and 4000000 test both ends of the
// range.
TEST_F(PortOnPty, LineSettingsAreWrittenAndReadBack) {
  LineSettings found;
  ASSERT_TRUE(port->GetLineSettings(found));
  const struct {
    std::uint32_t baud;
    std::uint8_t stopBits;
    bool hardwareFlow;
  } cases[] = {{19200, 0, false}, {50, 0, true}, {115200, 2, false}, {4000000, 0, false}};
  for (const auto& c : cases) {
    LineSettings wanted = found;
    wanted.baudRate = c.baud;
    wanted.byteSize = 8;
    wanted.stopBits = c.stopBits;
    wanted.hardwareFlow = c.hardwareFlow;
    ASSERT_TRUE(port->SetLineSettings(wanted)) << c.baud << " error " << LastError();
    LineSettings read;
    ASSERT_TRUE(port->GetLineSettings(read));
    EXPECT_EQ(read.baudRate, c.baud);
    EXPECT_EQ(read.byteSize, 8);
    EXPECT_EQ(read.stopBits, c.stopBits);
    EXPECT_EQ(read.parity, found.parity);
    EXPECT_EQ(read.hardwareFlow, c.hardwareFlow);
  }
}

// Each bad request must fail with EINVAL and leave the earlier 19200 baud and 8 data bits in
// place.
TEST_F(PortOnPty, SettingsTheLineCannotHaveFailAndLeaveItAsItWas) {
  LineSettings good;
  good.baudRate = 19200;
  good.byteSize = 8;
  ASSERT_TRUE(port->SetLineSettings(good));
  const struct {
    const char* what;
    std::uint32_t baud;
    std::uint8_t byteSize;
    std::uint8_t stopBits;
    std::uint8_t parity;
  } cases[] = {
      {"non-standard rate", 12345, 8, 0, 0}, {"rate 0", 0, 8, 0, 0},          {"4 data bits", 9600, 4, 0, 0},
      {"9 data bits", 9600, 9, 0, 0},        {"3 stop bits", 9600, 8, 3, 0}, {"1.5 stop bits on 8", 9600, 8, 1, 0},
      {"parity 5", 9600, 8, 0, 5},
      // A pty keeps 8 data bits and no parity whatever it is asked: the driver's refusal must show.
      {"7 data bits on a pty", 9600, 7, 0, 0}, {"odd parity on a pty", 9600, 8, 0, 1},
  };
  for (const auto& c : cases) {
    LineSettings bad = good;
    bad.baudRate = c.baud;
    bad.byteSize = c.byteSize;
    bad.stopBits = c.stopBits;
    bad.parity = c.parity;
    EXPECT_FALSE(port->SetLineSettings(bad)) << c.what;
    EXPECT_EQ(LastError(), static_cast<platform::ErrorCode>(EINVAL)) << c.what;
    LineSettings now;
    ASSERT_TRUE(port->GetLineSettings(now));
    EXPECT_EQ(now.baudRate, 19200u) << c.what;
    EXPECT_EQ(now.byteSize, 8) << c.what;
  }
}

TEST_F(PortOnPty, LineEventWaitOnAPtyStaysPendingUntilTheMaskIsSet) {
  Operation op;
  // The mask starts non-zero so the later check for 0 shows that the completed wait wrote it.
  std::uint32_t mask = 0xDEAD;
  EXPECT_FALSE(port->WaitLineEvent(op.record, &mask));
  EXPECT_EQ(LastError(), static_cast<platform::ErrorCode>(EINVAL)) << "no events asked for";

  // With an event asked for, the wait goes pending; a pty keeps no error counters, so nothing
  // completes it within 100 ms. Clearing the mask then completes it with mask 0.
  ASSERT_TRUE(port->SetEventMask(platform::kEventError));
  ASSERT_FALSE(port->WaitLineEvent(op.record, &mask));
  ASSERT_EQ(LastError(), platform::kErrorPending);
  EXPECT_FALSE(op.Finished(100));
  ASSERT_TRUE(port->SetEventMask(0));
  ASSERT_TRUE(op.Finished());
  std::uint32_t n = 0;
  EXPECT_TRUE(port->GetResult(op.record, &n, false));
  EXPECT_EQ(mask, 0u);
  std::uint32_t word = 1;
  EXPECT_TRUE(port->ClearErrors(&word));
  EXPECT_EQ(word, 0u);
}

// Driver counters under the test's control.
class ScriptedCounters {
 public:
  // The reader copies the current counters and always succeeds. The mutex keeps a read from
  // overlapping a Bump made on the test thread.
  platform::LineErrorCounterReader Reader() {
    return [this](LineErrorCounters& out) {
      std::lock_guard lock(mutex_);
      out = counters_;
      return true;
    };
  }
  void Bump(void (*change)(LineErrorCounters&)) {
    std::lock_guard lock(mutex_);
    change(counters_);
  }

 private:
  std::mutex mutex_;
  LineErrorCounters counters_;
};

// Opens a port on the pty slave that reads its counters from the script and already waits for
// error events. Members are destroyed in reverse order, so the port goes before the counters its
// reader captures.
class PortWithCounters : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty.ok());
    platform::LinuxPortOptions options;
    options.lineErrorCounters = counters.Reader();
    port = platform::OpenLinuxSerialPort(pty.slavePath(), options);
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(port->SetEventMask(platform::kEventError));
  }
  ScriptedCounters counters;
  PtyPair pty;
  std::unique_ptr<platform::SerialPort> port;
};

// Each case moves counters while a wait is pending. The wait completes with kEventError,
// ClearErrors returns the matching bits (parity moved by 3 still sets one bit), and a second
// ClearErrors returns 0.
TEST_F(PortWithCounters, MovingCountersCompleteTheWaitAndMakeTheErrorWord) {
  const struct {
    const char* what;
    void (*change)(LineErrorCounters&);
    std::uint32_t word;
  } cases[] = {
      {"frame", [](LineErrorCounters& c) { ++c.frame; }, platform::kLineFrame},
      {"overrun", [](LineErrorCounters& c) { ++c.overrun; }, platform::kLineOverrun},
      {"parity", [](LineErrorCounters& c) { c.parity += 3; }, platform::kLineParity},
      {"break", [](LineErrorCounters& c) { ++c.brk; }, platform::kLineBreak},
      {"buffer overrun", [](LineErrorCounters& c) { ++c.bufferOverrun; }, platform::kLineRxOverflow},
      {"frame, overrun and parity",
       [](LineErrorCounters& c) {
         ++c.frame;
         ++c.overrun;
         ++c.parity;
       },
       platform::kLineFrame | platform::kLineOverrun | platform::kLineParity},
  };
  for (const auto& c : cases) {
    Operation op;
    std::uint32_t mask = 0;
    ASSERT_FALSE(port->WaitLineEvent(op.record, &mask)) << c.what;
    ASSERT_EQ(LastError(), platform::kErrorPending);
    counters.Bump(c.change);
    ASSERT_TRUE(op.Finished()) << c.what;
    std::uint32_t n = 0;
    EXPECT_TRUE(port->GetResult(op.record, &n, false));
    EXPECT_EQ(mask, platform::kEventError) << c.what;
    std::uint32_t word = 0;
    ASSERT_TRUE(port->ClearErrors(&word));
    EXPECT_EQ(word, c.word) << c.what;
    ASSERT_TRUE(port->ClearErrors(&word));
    EXPECT_EQ(word, 0u) << c.what << ": the word is cleared by reading it";
  }
}

// The counter moves before any wait, and ClearErrors reports it. A wait started afterwards still
// completes at once: it returns true with the mask set and its event already signalled.
TEST_F(PortWithCounters, ErrorBeforeTheWaitCompletesItAtOnce) {
  counters.Bump([](LineErrorCounters& c) { ++c.overrun; });
  std::uint32_t word = 0;
  ASSERT_TRUE(port->ClearErrors(&word));
  EXPECT_EQ(word, platform::kLineOverrun);

  Operation op;
  std::uint32_t mask = 0;
  EXPECT_TRUE(port->WaitLineEvent(op.record, &mask));
  EXPECT_EQ(mask, platform::kEventError);
  EXPECT_TRUE(op.event->IsSet());
}

// With only received characters in the mask, a frame error leaves the wait pending but still
// reaches the error word. Setting the mask to 0 then ends the wait.
TEST_F(PortWithCounters, ErrorsOutsideTheMaskLeaveTheWaitPendingButReachTheErrorWord) {
  ASSERT_TRUE(port->SetEventMask(0x0001));  // received characters only
  Operation op;
  std::uint32_t mask = 0;
  ASSERT_FALSE(port->WaitLineEvent(op.record, &mask));
  counters.Bump([](LineErrorCounters& c) { ++c.frame; });
  EXPECT_FALSE(op.Finished(100));
  std::uint32_t word = 0;
  ASSERT_TRUE(port->ClearErrors(&word));
  EXPECT_EQ(word, platform::kLineFrame);
  ASSERT_TRUE(port->SetEventMask(0));
  EXPECT_TRUE(op.Finished());
}

}  // namespace
}  // namespace testbench
