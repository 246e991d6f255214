// The whole link over a real pseudo-terminal: the component, its reader and writer, the termios port and a
// plain message loop as the owner's thread.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Comm32/Comm32.h"
#include "Comm32/WriteThread.h"
#include "LinkThreadHarness.h"
#include "platform/NotifyWindow.h"
#include "platform/TickTimer.h"
#include "support/PtyPair.h"

namespace {

using testing_support::ReadLogLines;

constexpr std::uint32_t kHangGuardMs = 30000;

// A pty whose far side the test holds. The test may also keep the near side open itself, so the pty lives on
// while the component closes and reopens it.
class Pty : public testbench::PtyPair {
 public:
  Pty() { EXPECT_TRUE(ok()); }
  ~Pty() {
    if (keepAlive_ >= 0) ::close(keepAlive_);
  }

  void KeepNearSideOpen() { keepAlive_ = ::open(slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); }

 private:
  int keepAlive_ = -1;
};

// Reads everything that reaches the far side until stopped; optionally sends it straight back.
class FarSide {
 public:
  FarSide(int fd, bool echo) : fd_(fd), echo_(echo), thread_([this] { Run(); }) {}
  ~FarSide() { Stop(); }

  void Stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }
  std::vector<std::uint8_t> Received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }
  std::size_t Count() const {
    std::lock_guard lock(mutex_);
    return received_.size();
  }

 private:
  void Run() {
    std::uint8_t buffer[4096];
    while (running_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 5) <= 0 || (p.revents & POLLIN) == 0) {
        // With no near side open the master reports a hang-up; look again shortly.
        if ((p.revents & (POLLHUP | POLLERR)) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) continue;
      {
        std::lock_guard lock(mutex_);
        received_.insert(received_.end(), buffer, buffer + n);
      }
      if (echo_) (void)!::write(fd_, buffer, static_cast<std::size_t>(n));
    }
  }

  int fd_;
  bool echo_;
  std::atomic<bool> running_{true};
  mutable std::mutex mutex_;
  std::vector<std::uint8_t> received_;
  std::thread thread_;
};

void ConfigureLikeTheBench(TComm32& comm, const std::string& path) {
  comm.BaudRate = 19200;
  comm.Bits = 8;
  comm.StopBits = 1;
  comm.CommPort = path;
  comm.ReadInterval = 1;
}

std::string UniqueLogPath() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return (std::filesystem::temp_directory_path() /
          ("link-traffic-" + std::string(info->name()) + "-" + std::to_string(::getpid()) + ".log"))
      .string();
}

TEST(LinkTraffic, OneByteEveryMillisecondArrivesWholeAndInOrderWithoutAQueueBuildingUp) {
  constexpr std::uint32_t kSends = 5000;
  Pty pty;
  FarSide far(pty.master(), false);
  platform::PlainMessageLoop loop;
  TComm32 comm(loop);
  ConfigureLikeTheBench(comm, pty.slavePath());
  ASSERT_TRUE(comm.OpenPort());

  std::atomic<std::uint32_t> sent{0};
  std::atomic<std::size_t> longestQueue{0};
  std::uint8_t counter = 0;
  const std::uint32_t timer = platform::StartTickTimer(1, [&] {
    if (sent.load() == kSends) return;
    ++counter;
    EXPECT_TRUE(comm.WriteData(&counter, 1));
    sent.fetch_add(1);
    // Only this thread posts, so the queue's length here is what the writer has not taken yet.
    const std::size_t queued = comm.WriteThread()->Queue().Size();
    if (queued > longestQueue.load()) longestQueue.store(queued);
  });
  ASSERT_NE(timer, 0u);
  loop.DispatchUntil([&] { return far.Count() >= kSends; }, kHangGuardMs);
  platform::KillTickTimer(timer);
  comm.ClosePort();
  far.Stop();

  const std::vector<std::uint8_t> received = far.Received();
  ASSERT_EQ(received.size(), kSends);
  for (std::uint32_t i = 0; i < kSends; ++i) {
    ASSERT_EQ(received[i], static_cast<std::uint8_t>(i + 1)) << "byte " << i;
  }
  // A writer that kept up holds a handful of requests at most; one that lagged by 10 ms a request would hold
  // thousands by the end.
  EXPECT_LT(longestQueue.load(), 500u);
}

TEST(LinkTraffic, FarSideClosingDuringTrafficAsksForHangUpAndClosePortStillReturns) {
  const std::string logPath = UniqueLogPath();
  Pty pty;
  platform::PlainMessageLoop loop;
  TComm32 comm(loop);
  ConfigureLikeTheBench(comm, pty.slavePath());
  comm.SetCommsLogFileName(logPath);
  std::size_t chunks = 0;
  int hangUps = 0;
  comm.SetOnReceiveData([&](TComm32*, const std::uint8_t*, std::uint16_t) { ++chunks; });
  comm.SetOnRequestHangup([&](TComm32*) { ++hangUps; });
  ASSERT_TRUE(comm.OpenPort());
  {
    FarSide echo(pty.master(), true);
    std::uint8_t byte = 0;
    for (int i = 0; i < 200 || chunks == 0; ++i) {
      ++byte;
      comm.WriteData(&byte, 1);
      loop.WaitAndDispatch(1);
      ASSERT_LT(i, 10000) << "nothing came back";
    }
    echo.Stop();
  }
  pty.CloseMaster();
  EXPECT_TRUE(loop.DispatchUntil([&] { return hangUps > 0; }, kHangGuardMs));
  comm.ClosePort();  // a hang here is what the suite's time-out catches

  const std::vector<std::string> lines = ReadLogLines(logPath);
  std::filesystem::remove(logPath);
  const auto last = std::find(lines.begin(), lines.end(), "Read thread shutting down");
  ASSERT_NE(last, lines.end());
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Read thread shutting down"), 1);
  // No line that only the reader writes may follow its last one.
  for (auto it = last + 1; it != lines.end(); ++it) {
    for (const char* readerLine : {"Got something", "Waiting for data", "Waiting for a CommEvent", "Data waiting",
                                   "Unable to HandleReadEvent", "Unable to SetupReadEvent"}) {
      EXPECT_FALSE(it->starts_with(readerLine)) << *it << " after the reader's last line";
    }
  }
  EXPECT_GE(hangUps, 1);
}

TEST(LinkTraffic, ClosePortWhileAnotherThreadWritesLeavesNoByteBehind) {
  constexpr int kCycles = 500;
  constexpr int kGenerations = 250;
  Pty pty;
  pty.KeepNearSideOpen();
  FarSide far(pty.master(), false);
  platform::PlainMessageLoop loop;
  TComm32 comm(loop);
  ConfigureLikeTheBench(comm, pty.slavePath());

  // Every byte carries the number of the opening it was meant for; a byte of an earlier opening that turns up
  // after one of a later opening was written after its ClosePort had returned.
  std::atomic<int> generation{0};
  std::atomic<bool> sending{true};
  std::thread sender([&] {
    while (sending.load()) {
      const auto byte = static_cast<std::uint8_t>(generation.load());
      comm.WriteData(&byte, 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    generation.store(cycle % kGenerations);
    ASSERT_TRUE(comm.OpenPort()) << "cycle " << cycle;
    std::this_thread::sleep_for(std::chrono::microseconds(500 * (cycle % 5)));
    comm.ClosePort();
    loop.DispatchPending();
  }
  sending = false;
  sender.join();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  far.Stop();

  const std::vector<std::uint8_t> received = far.Received();
  EXPECT_FALSE(received.empty());
  for (std::size_t i = 1; i < received.size(); ++i) {
    const int step = (received[i] - received[i - 1] + kGenerations) % kGenerations;
    ASSERT_LT(step, kGenerations / 2) << "byte " << i << " of opening " << int{received[i]} << " came after one of "
                                      << int{received[i - 1]};
  }
}

}  // namespace
