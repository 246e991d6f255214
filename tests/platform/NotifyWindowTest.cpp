/*
 * Tests PlainMessageLoop and the notify windows it creates. Messages posted to a window, from any
 * thread, are queued on the loop. They reach the window's callback only when the owner thread
 * dispatches, and they arrive in post order even across windows. Destroying a window, or the loop,
 * discards what it had queued. Posts made during a dispatch wait for the next round, and a window
 * whose loop has gone refuses posts.
 */
#include "platform/NotifyWindow.h"

#include <gtest/gtest.h>

#include <array>
#include <thread>
#include <utility>
#include <vector>

namespace platform {
namespace {

// The block's first byte repeats the low byte of wParam and is followed by 0xFF and a terminator,
// so the callback can check that the payload travelled with its message.
Message MakeMessage(std::uint32_t number, std::uint32_t wParam) {
  const std::array<std::uint8_t, 2> bytes = {static_cast<std::uint8_t>(wParam), 0xFF};
  return Message{number, wParam, *Block::CopyWithTerminator(bytes)};
}

TEST(PlainMessageLoop, DeliversPostsFromOtherThreadsOnTheOwnersThreadInOrder) {
  constexpr std::uint32_t kPosters = 3;
  constexpr std::uint32_t kEach = 500;
  PlainMessageLoop loop;
  const auto owner = std::this_thread::get_id();
  std::vector<std::uint32_t> next(kPosters, 0);
  std::uint32_t delivered = 0;
  auto window = loop.CreateNotifyWindow([&](Message& message) {
    EXPECT_EQ(std::this_thread::get_id(), owner);
    // message names the poster, and next[] tracks each poster separately. Each poster's wParams
    // must arrive as 0, 1, 2 and on, while posters may interleave freely.
    EXPECT_EQ(message.wParam, next[message.message]++);
    EXPECT_EQ(message.block.data()[0], static_cast<std::uint8_t>(message.wParam));
    ++delivered;
  });
  std::vector<std::thread> posters;
  for (std::uint32_t p = 0; p < kPosters; ++p) {
    posters.emplace_back([&window, p] {
      for (std::uint32_t i = 0; i < kEach; ++i) EXPECT_TRUE(window->Post(MakeMessage(p, i)));
    });
  }
  // Dispatches on this thread until all 1500 messages arrive, with 30 s as a guard.
  EXPECT_TRUE(loop.DispatchUntil([&] { return delivered == kPosters * kEach; }, 30000));
  for (auto& poster : posters) poster.join();
}

TEST(PlainMessageLoop, KeepsPostOrderAcrossWindows) {
  PlainMessageLoop loop;
  std::vector<std::pair<char, std::uint32_t>> seen;
  auto a = loop.CreateNotifyWindow([&](Message& m) { seen.emplace_back('a', m.wParam); });
  auto b = loop.CreateNotifyWindow([&](Message& m) { seen.emplace_back('b', m.wParam); });
  a->Post(MakeMessage(1, 1));
  b->Post(MakeMessage(1, 2));
  a->Post(MakeMessage(1, 3));
  // DispatchPending returns how many messages it delivered: here 3, alternating between windows in
  // post order.
  EXPECT_EQ(loop.DispatchPending(), 3u);
  EXPECT_EQ(seen, (std::vector<std::pair<char, std::uint32_t>>{{'a', 1}, {'b', 2}, {'a', 3}}));
}

TEST(PlainMessageLoop, DestroyedWindowLosesItsUndeliveredMessages) {
  PlainMessageLoop loop;
  int toA = 0;
  int toB = 0;
  auto a = loop.CreateNotifyWindow([&](Message&) { ++toA; });
  auto b = loop.CreateNotifyWindow([&](Message&) { ++toB; });
  ASSERT_TRUE(a->Post(MakeMessage(1, 1)));
  ASSERT_TRUE(b->Post(MakeMessage(1, 2)));
  // Dropping a before dispatch removes its queued message, so only b's one is delivered and
  // counted.
  a.reset();
  EXPECT_EQ(loop.DispatchPending(), 1u);
  EXPECT_EQ(toA, 0);
  EXPECT_EQ(toB, 1);
}

TEST(PlainMessageLoop, WindowDestroyedByAnEarlierProcGetsNothingMore) {
  PlainMessageLoop loop;
  int toVictim = 0;
  std::shared_ptr<NotifyWindow> victim = loop.CreateNotifyWindow([&](Message&) { ++toVictim; });
  // killer posts first, so its callback resets victim before victim's message comes up, and that
  // message is then skipped and not counted.
  auto killer = loop.CreateNotifyWindow([&](Message&) { victim.reset(); });
  killer->Post(MakeMessage(1, 1));
  victim->Post(MakeMessage(1, 2));
  EXPECT_EQ(loop.DispatchPending(), 1u);
  EXPECT_EQ(toVictim, 0);
}

TEST(PlainMessageLoop, PostsMadeDuringDispatchWaitForTheNextRound) {
  PlainMessageLoop loop;
  std::shared_ptr<NotifyWindow> window;
  int calls = 0;
  window = loop.CreateNotifyWindow([&](Message& m) {
    ++calls;
    window->Post(MakeMessage(1, m.wParam + 1));  // would never end if dispatched in the same round
  });
  window->Post(MakeMessage(1, 0));
  EXPECT_EQ(loop.DispatchPending(), 1u);
  EXPECT_EQ(loop.DispatchPending(), 1u);
  EXPECT_EQ(calls, 2);
  window.reset();
}

TEST(PlainMessageLoop, WaitsForAPostOrTimesOut) {
  PlainMessageLoop loop;
  int calls = 0;
  auto window = loop.CreateNotifyWindow([&](Message&) { ++calls; });
  // With nothing posted, a 1 ms wait delivers nothing.
  EXPECT_EQ(loop.WaitAndDispatch(1), 0u);
  std::thread poster([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    window->Post(MakeMessage(1, 1));
  });
  EXPECT_EQ(loop.WaitAndDispatch(10000), 1u);
  poster.join();
  // No second post is ever made, so the predicate stays false and DispatchUntil gives up after 5
  // ms.
  EXPECT_FALSE(loop.DispatchUntil([&] { return calls == 2; }, 5));
}

TEST(PlainMessageLoop, GoneLoopRefusesPosts) {
  std::shared_ptr<NotifyWindow> window;
  {
    PlainMessageLoop loop;
    window = loop.CreateNotifyWindow([](Message&) {});
    EXPECT_TRUE(window->Post(MakeMessage(1, 1)));  // dropped and freed with the loop
  }
  EXPECT_FALSE(window->Post(MakeMessage(1, 2)));
}

}  // namespace
}  // namespace platform
