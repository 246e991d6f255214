/*
 * Tests for the tick timer: calls land on deadlines a whole number of periods apart, never
 * overlap, and stop once a kill returns, even a kill made inside a call; ids are non-zero,
 * distinct across restarts, and only one of two racing kills succeeds. CallWatch is shared between
 * the timer's calls and the test thread, so its counters are atomic, and its event lets a test
 * wait for a call count instead of a fixed time.
 */
#include "platform/TickTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/Event.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
constexpr std::uint32_t kHangGuardMs = 30000;

// Counts calls and how many run at once; sets `reached` once `target` calls have begun.
struct CallWatch {
  explicit CallWatch(int targetCalls) : target(targetCalls), reached(Event::Create(false)) {}

  void Enter() {
    // inCall above one right after this call's increment means another call is still running.
    if (++inCall > 1) overlapped = true;
    // Only the call that makes calls equal target sets the event, so it is set once.
    if (++calls == target) reached->Set();
  }
  void Leave() { --inCall; }

  const int target;
  std::unique_ptr<Event> reached;
  std::atomic<int> calls{0};
  std::atomic<int> inCall{0};
  std::atomic<bool> overlapped{false};
};

TEST(TickTimer, TicksOnAFixedGridOfDeadlines) {
  constexpr std::uint32_t kPeriodMs = 2;
  std::mutex mutex;
  std::vector<std::chrono::steady_clock::time_point> deadlines;
  CallWatch watch(20);
  const std::uint32_t id = StartTickTimer(kPeriodMs, [&] {
    watch.Enter();
    {
      std::lock_guard lock(mutex);
      // Read inside the call, this is the deadline being served; the vector is shared with the
      // test thread, hence the mutex.
      deadlines.push_back(CurrentTickDeadline());
    }
    watch.Leave();
  });
  ASSERT_NE(id, 0u);
  EXPECT_EQ(WaitForOne(*watch.reached, kHangGuardMs), kWaitObject0);
  EXPECT_TRUE(KillTickTimer(id));
  std::lock_guard lock(mutex);
  ASSERT_GE(deadlines.size(), 20u);
  for (std::size_t i = 1; i < deadlines.size(); ++i) {
    const auto step = deadlines[i] - deadlines[i - 1];
    // Late wakes may skip deadlines, but every deadline stays on the grid: no drift builds up.
    EXPECT_GT(step, 0ns);
    // A call that wakes late and skips one deadline gives a step of 4 ms, still a multiple of 2.
    EXPECT_EQ(step % std::chrono::milliseconds(kPeriodMs), 0ns) << "call " << i;
  }
}

TEST(TickTimer, SlowCallsNeverOverlap) {
  CallWatch watch(5);
  const std::uint32_t id = StartTickTimer(1, [&] {
    watch.Enter();
    // Each call lasts 3 ms with a 1 ms period, so deadlines pass during it.
    std::this_thread::sleep_for(3ms);
    watch.Leave();
  });
  ASSERT_NE(id, 0u);
  EXPECT_EQ(WaitForOne(*watch.reached, kHangGuardMs), kWaitObject0);
  EXPECT_TRUE(KillTickTimer(id));
  EXPECT_FALSE(watch.overlapped.load());
}

TEST(TickTimer, KillWaitsForTheRunningCallAndNoCallFollows) {
  CallWatch watch(3);
  const std::uint32_t id = StartTickTimer(1, [&] {
    watch.Enter();
    std::this_thread::sleep_for(5ms);
    watch.Leave();
  });
  ASSERT_NE(id, 0u);
  EXPECT_EQ(WaitForOne(*watch.reached, kHangGuardMs), kWaitObject0);
  EXPECT_TRUE(KillTickTimer(id));
  // Kill returns only after the running call has left.
  EXPECT_EQ(watch.inCall.load(), 0);
  const int callsAtKill = watch.calls.load();
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(watch.calls.load(), callsAtKill);
  EXPECT_FALSE(KillTickTimer(id));
}

TEST(TickTimer, KillFromInsideItsOwnCall) {
  std::atomic<std::uint32_t> id{0};
  std::atomic<int> calls{0};
  std::atomic<bool> killed{false};
  auto done = Event::Create(false);
  const std::uint32_t started = StartTickTimer(1, [&] {
    ++calls;
    const std::uint32_t self = id.load();
    if (self != 0 && !killed) {
      killed = KillTickTimer(self);  // must return without waiting for this very call
      done->Set();
    }
  });
  ASSERT_NE(started, 0u);
  // Calls before this store see 0 and do nothing.
  id = started;
  EXPECT_EQ(WaitForOne(*done, kHangGuardMs), kWaitObject0);
  EXPECT_TRUE(killed.load());
  const int callsAtKill = calls.load();
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(calls.load(), callsAtKill);
  EXPECT_FALSE(KillTickTimer(started));
}

// A kill never waits for the next deadline: with an hour's period this would hang if it did.
TEST(TickTimer, RestartsManyTimesQuicklyWithDistinctIds) {
  std::set<std::uint32_t> ids;
  for (int i = 0; i < 200; ++i) {
    const std::uint32_t id = StartTickTimer(i % 2 == 0 ? 3'600'000 : 1, [] {});
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(ids.insert(id).second);
    EXPECT_TRUE(KillTickTimer(id));
  }
}

TEST(TickTimer, KillRacingFromTwoThreadsSucceedsOnce) {
  const std::uint32_t id = StartTickTimer(1, [] {});
  ASSERT_NE(id, 0u);
  std::atomic<int> succeeded{0};
  std::thread a([&] { succeeded += KillTickTimer(id) ? 1 : 0; });
  std::thread b([&] { succeeded += KillTickTimer(id) ? 1 : 0; });
  a.join();
  b.join();
  EXPECT_EQ(succeeded.load(), 1);
}

TEST(TickTimer, RefusesWhatCannotTick) {
  // A zero period and an empty callback are refused with id 0; kill of id 0 fails, as does kill of
  // an id no start returned here.
  EXPECT_EQ(StartTickTimer(0, [] {}), 0u);
  EXPECT_EQ(StartTickTimer(1, TickCallback{}), 0u);
  EXPECT_FALSE(KillTickTimer(0));
  EXPECT_FALSE(KillTickTimer(0xFFFFFFF0u));
}

}  // namespace
}  // namespace platform
