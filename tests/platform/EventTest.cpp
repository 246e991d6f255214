/*
 * Exercises Event and the WaitForAny and WaitForOne functions that block on it. The tests cover
 * which index a wait reports when several events are set, which lists are refused, manual-reset
 * behaviour, the length of a finite wait, a race between Set and the start of a wait, and injected
 * creation failure. The helpers build a group of unset events, owned by unique_ptrs for the whole
 * test, plus the raw pointer list the wait functions take.
 */
#include "platform/Event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/ErrorCodes.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

std::vector<std::unique_ptr<Event>> MakeEvents(std::size_t count) {
  std::vector<std::unique_ptr<Event>> events;
  for (std::size_t i = 0; i < count; ++i) events.push_back(Event::Create(false));
  return events;
}

std::vector<Event*> Pointers(const std::vector<std::unique_ptr<Event>>& events) {
  std::vector<Event*> pointers;
  for (const auto& event : events) pointers.push_back(event.get());
  return pointers;
}

enum class When { Before, After };

// The events in setIndices are set either before the wait or 20 ms after it starts. Expected is
// kWaitTimeout, or kWaitObject0 plus the index the wait should report.
struct WaitCase {
  const char* name;
  std::size_t eventCount;
  std::vector<std::size_t> setIndices;
  When when;
  std::uint32_t timeoutMs;
  std::uint32_t expected;
};

// Lets gtest name each case by its name field in failure output.
void PrintTo(const WaitCase& c, std::ostream* out) { *out << c.name; }

class WaitForAnyOrdering : public ::testing::TestWithParam<WaitCase> {};

TEST_P(WaitForAnyOrdering, ReturnsLowestSetIndexOrTimeout) {
  const WaitCase& c = GetParam();
  auto events = MakeEvents(c.eventCount);
  auto pointers = Pointers(events);
  auto setAll = [&] {
    for (std::size_t index : c.setIndices) events[index]->Set();
  };
  std::thread setter;
  if (c.when == When::Before) {
    setAll();
  } else {
    // The 20 ms sleep lets WaitForAny block first, so these cases test wake-up rather than a look
    // at events already set.
    setter = std::thread([&] {
      std::this_thread::sleep_for(20ms);
      setAll();
    });
  }
  EXPECT_EQ(WaitForAny(pointers, c.timeoutMs), c.expected);
  // Joined only after the wait, so the events still exist while the setter touches them.
  if (setter.joinable()) setter.join();
}

const std::uint32_t kHangGuardMs = 10000;

// SeveralSetLowestWins sets 3, then 1, then 2 and expects index 1: the lowest set index wins
// whatever the order of the sets. The kMaxWaitObjects cases check the last slot of a full list.
INSTANTIATE_TEST_SUITE_P(
    Cases, WaitForAnyOrdering,
    ::testing::Values(
        WaitCase{"NoneSetJustLook", 3, {}, When::Before, 0, kWaitTimeout},
        WaitCase{"NoneSetOneMs", 3, {}, When::Before, 1, kWaitTimeout},
        WaitCase{"FirstSetJustLook", 3, {0}, When::Before, 0, kWaitObject0},
        WaitCase{"LastSetJustLook", 3, {2}, When::Before, 0, kWaitObject0 + 2},
        WaitCase{"MiddleSetOneMs", 3, {1}, When::Before, 1, kWaitObject0 + 1},
        WaitCase{"SeveralSetLowestWins", 4, {3, 1, 2}, When::Before, 0, kWaitObject0 + 1},
        WaitCase{"AllSetFirstWins", 4, {0, 1, 2, 3}, When::Before, 1, kWaitObject0},
        WaitCase{"LastOfMaximumSet", kMaxWaitObjects, {kMaxWaitObjects - 1}, When::Before, 0,
                 kWaitObject0 + static_cast<std::uint32_t>(kMaxWaitObjects - 1)},
        WaitCase{"SetAfterStartInfinite", 3, {2}, When::After, kInfinite, kWaitObject0 + 2},
        WaitCase{"SetAfterStartFinite", 3, {1}, When::After, kHangGuardMs, kWaitObject0 + 1},
        WaitCase{"LastOfMaximumSetAfterStart", kMaxWaitObjects, {kMaxWaitObjects - 1}, When::After,
                 kInfinite, kWaitObject0 + static_cast<std::uint32_t>(kMaxWaitObjects - 1)}),
    [](const ::testing::TestParamInfo<WaitCase>& param) { return std::string(param.param.name); });

TEST(WaitForAny, RefusesListsItCannotWaitOn) {
  auto events = MakeEvents(kMaxWaitObjects + 1);
  auto tooMany = Pointers(events);
  std::vector<Event*> withNull = {events[0].get(), nullptr};
  std::vector<Event*> empty;
  // Empty, holding a null, and one over kMaxWaitObjects must each fail with kWaitFailed and
  // EINVAL. The last error is cleared before each case, so a stale EINVAL cannot pass the check.
  for (const auto& list : {empty, withNull, tooMany}) {
    SetLastError(kErrorSuccess);
    EXPECT_EQ(WaitForAny(list, 0), kWaitFailed);
    EXPECT_EQ(LastError(), static_cast<ErrorCode>(EINVAL));
  }
}

TEST(Event, IsManualResetAndReleasesEveryWaiter) {
  auto event = Event::Create(false);
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      if (WaitForOne(*event, kHangGuardMs) == kWaitObject0) ++released;
    });
  }
  // Gives the three waiters time to block before the single Set.
  std::this_thread::sleep_for(20ms);
  event->Set();
  for (auto& waiter : waiters) waiter.join();
  EXPECT_EQ(released.load(), 3);
  EXPECT_TRUE(event->IsSet());
  // Manual reset: the event stays set after releasing every waiter, until Reset clears it.
  EXPECT_EQ(WaitForOne(*event, 0), kWaitObject0);
  event->Reset();
  EXPECT_FALSE(event->IsSet());
  EXPECT_EQ(WaitForOne(*event, 1), kWaitTimeout);
  EXPECT_TRUE(Event::Create(true)->IsSet());
}

TEST(Event, FiniteWaitLastsAtLeastItsTimeout) {
  auto event = Event::Create(false);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForOne(*event, 30), kWaitTimeout);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
}

// A Set racing with the start of a wait must never be missed: the wait would hang until the guard.
TEST(Event, WaiterNeverMissesASetThatRacesWithItsStart) {
  // 2000 rounds give the race many chances. The setter runs as the wait starts, and index 1 is
  // data, because stop is never set.
  for (int round = 0; round < 2000; ++round) {
    auto stop = Event::Create(false);
    auto data = Event::Create(false);
    Event* const both[] = {stop.get(), data.get()};
    std::thread setter([&] { data->Set(); });
    EXPECT_EQ(WaitForAny(both, kHangGuardMs), kWaitObject0 + 1) << "round " << round;
    setter.join();
  }
}

TEST(Event, CreationFailsOnRequest) {
  // As the expectations show, with these arguments the first Create succeeds, the next two fail
  // with ENOMEM, and creation works again afterwards.
  testing::FailEventCreation(1, 2);
  EXPECT_NE(Event::Create(false), nullptr);
  SetLastError(kErrorSuccess);
  EXPECT_EQ(Event::Create(false), nullptr);
  EXPECT_EQ(LastError(), static_cast<ErrorCode>(ENOMEM));
  EXPECT_EQ(Event::Create(true), nullptr);
  EXPECT_NE(Event::Create(false), nullptr);
}

}  // namespace
}  // namespace platform
