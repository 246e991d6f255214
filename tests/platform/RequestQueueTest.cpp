/*
 * Tests RequestQueue, a FIFO of Requests shared between threads. TryTake returns requests in post
 * order, or nothing when empty. WaitForStopOrRequest blocks until the stop event is set or a
 * request is queued, and reports the stop first when both hold. Close discards what is queued and
 * refuses later posts.
 */
#include "platform/RequestQueue.h"

#include <gtest/gtest.h>

#include <array>
#include <thread>
#include <vector>

namespace platform {
namespace {

Request MakeRequest(std::uint32_t wParam, std::uint8_t byte) {
  const std::array<std::uint8_t, 1> bytes = {byte};
  // The block holds the byte plus its terminator, hence the size of 2 checked below.
  return Request{1024, wParam, *Block::CopyWithTerminator(bytes)};
}

TEST(RequestQueue, TakesInPostOrderWithBlocksIntact) {
  RequestQueue queue;
  EXPECT_FALSE(queue.TryTake());
  for (std::uint8_t i = 0; i < 5; ++i) ASSERT_TRUE(queue.Post(MakeRequest(i, static_cast<std::uint8_t>(250 + i))));
  EXPECT_EQ(queue.Size(), 5u);
  for (std::uint8_t i = 0; i < 5; ++i) {
    auto request = queue.TryTake();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->wParam, i);
    ASSERT_EQ(request->block.size(), 2u);
    EXPECT_EQ(request->block.data()[0], 250 + i);
  }
  EXPECT_FALSE(queue.TryTake());
}

struct WaitCase {
  bool stopSet;
  int queued;
  std::uint32_t expected;
};

TEST(RequestQueue, StopWinsOverAQueuedRequest) {
  // Index 0 is the stop and index 1 a queued request. A set stop wins even with two requests
  // waiting.
  for (const WaitCase& c : {WaitCase{true, 0, kWaitObject0}, WaitCase{true, 2, kWaitObject0},
                            WaitCase{false, 1, kWaitObject0 + 1}, WaitCase{false, 3, kWaitObject0 + 1}}) {
    RequestQueue queue;
    auto stop = Event::Create(c.stopSet);
    for (int i = 0; i < c.queued; ++i) queue.Post(MakeRequest(0, 0));
    EXPECT_EQ(queue.WaitForStopOrRequest(*stop), c.expected) << "stop " << c.stopSet << " queued " << c.queued;
  }
}

TEST(RequestQueue, WaitEndsOnAPostFromAnotherThreadAndBlocksOnceDrained) {
  RequestQueue queue;
  auto stop = Event::Create(false);
  std::thread poster([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    queue.Post(MakeRequest(7, 7));
  });
  EXPECT_EQ(queue.WaitForStopOrRequest(*stop), kWaitObject0 + 1);
  poster.join();
  ASSERT_TRUE(queue.TryTake());
  // Drained: only the stop can end the wait now.
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop->Set();
  });
  // With the queue drained, only the stop set 20 ms later can end this wait.
  EXPECT_EQ(queue.WaitForStopOrRequest(*stop), kWaitObject0);
  stopper.join();
}

TEST(RequestQueue, CloseDropsWhatIsQueuedAndRefusesLaterPosts) {
  RequestQueue queue;
  queue.Post(MakeRequest(1, 1));
  queue.Post(MakeRequest(2, 2));
  EXPECT_FALSE(queue.IsClosed());
  // Close returns the number of requests it dropped.
  EXPECT_EQ(queue.Close(), 2u);
  EXPECT_TRUE(queue.IsClosed());
  EXPECT_FALSE(queue.Post(MakeRequest(3, 3)));
  EXPECT_EQ(queue.Size(), 0u);
  EXPECT_FALSE(queue.TryTake());
  auto stop = Event::Create(true);
  // A closed queue still reports a set stop.
  EXPECT_EQ(queue.WaitForStopOrRequest(*stop), kWaitObject0);
}

TEST(RequestQueue, KeepsEachPostersOrderUnderConcurrentPosts) {
  constexpr std::uint32_t kPosters = 4;
  constexpr std::uint32_t kEach = 2000;
  RequestQueue queue;
  auto stop = Event::Create(false);
  std::vector<std::thread> posters;
  for (std::uint32_t p = 0; p < kPosters; ++p) {
    posters.emplace_back([&queue, p] {
      // The message field carries the poster number and wParam a counter for each poster, with an
      // empty block.
      for (std::uint32_t i = 0; i < kEach; ++i) ASSERT_TRUE(queue.Post(Request{p, i, {}}));
    });
  }
  std::vector<std::uint32_t> next(kPosters, 0);
  for (std::uint32_t taken = 0; taken < kPosters * kEach;) {
    ASSERT_EQ(queue.WaitForStopOrRequest(*stop), kWaitObject0 + 1);
    // One wake can cover several posts, so the queue is drained after each one.
    while (auto request = queue.TryTake()) {
      ASSERT_EQ(request->wParam, next[request->message]++);
      ++taken;
    }
  }
  for (auto& poster : posters) poster.join();
}

}  // namespace
}  // namespace platform
