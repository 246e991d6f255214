// Messages posted to a notification window reach its procedure on the window thread, in order; a destroyed
// window or host drops what is queued (the sanitizers see the blocks freed) and refuses later posts.
#include <gtest/gtest.h>

#include <thread>

#include "Unit1/QtNotifyHost.h"
#include "WindowTestSupport.h"

namespace testbench {
namespace {

platform::Message MessageWith(std::uint32_t number, std::uint32_t wParam) {
  platform::Message m;
  m.message = number;
  m.wParam = wParam;
  const std::uint8_t bytes[] = {1, 2, 3};
  m.block = *platform::Block::CopyWithTerminator(bytes);
  return m;
}

struct Received {
  std::vector<std::uint32_t> wParams;
  std::thread::id thread;
};

TEST(QtNotifyHost, DeliversOnTheWindowThreadInOrderOfPosting) {
  TestApp();
  QtNotifyHost host;
  Received got;
  auto window = host.CreateNotifyWindow([&](platform::Message& m) {
    got.wParams.push_back(m.wParam);
    got.thread = std::this_thread::get_id();
    EXPECT_EQ(m.block.size(), 4u);
  });
  constexpr std::uint32_t kCount = 2000;
  std::thread poster([&] {
    for (std::uint32_t i = 0; i < kCount; ++i) EXPECT_TRUE(window->Post(MessageWith(7, i)));
  });
  poster.join();
  ASSERT_TRUE(WaitUntil([&] { return got.wParams.size() == kCount; }));
  for (std::uint32_t i = 0; i < kCount; ++i) ASSERT_EQ(got.wParams[i], i);
  EXPECT_EQ(got.thread, std::this_thread::get_id());
}

TEST(QtNotifyHost, ADestroyedWindowDropsWhatIsQueuedAndRefusesPosts) {
  TestApp();
  QtNotifyHost host;
  int delivered = 0;
  auto window = host.CreateNotifyWindow([&](platform::Message&) { ++delivered; });
  std::shared_ptr<platform::NotifyWindow> keptByAThread = window;
  ASSERT_TRUE(window->Post(MessageWith(1, 1)));
  ASSERT_TRUE(window->Post(MessageWith(1, 2)));
  window.reset();
  keptByAThread.reset();
  RunEventsFor(30);
  EXPECT_EQ(delivered, 0);

  auto second = host.CreateNotifyWindow([&](platform::Message&) { ++delivered; });
  ASSERT_TRUE(second->Post(MessageWith(1, 3)));
  std::thread late([&] { second.reset(); });  // the last reference may go on a link thread
  late.join();
  RunEventsFor(10);
  EXPECT_EQ(delivered, 0);
}

TEST(QtNotifyHost, PostsAfterTheHostIsGoneAreRefused) {
  TestApp();
  std::shared_ptr<platform::NotifyWindow> window;
  {
    QtNotifyHost host;
    window = host.CreateNotifyWindow([](platform::Message&) { ADD_FAILURE() << "delivered after the host died"; });
    ASSERT_TRUE(window->Post(MessageWith(1, 1)));
  }
  EXPECT_FALSE(window->Post(MessageWith(1, 2)));
  RunEventsFor(10);
}

TEST(QtNotifyHost, AProcedureMayDestroyItsOwnWindow) {
  TestApp();
  QtNotifyHost host;
  std::shared_ptr<platform::NotifyWindow> window;
  int delivered = 0;
  window = host.CreateNotifyWindow([&](platform::Message&) {
    ++delivered;
    window.reset();  // as a hang-up handler that closes the port would
  });
  ASSERT_TRUE(window->Post(MessageWith(2, 1)));
  ASSERT_TRUE(window->Post(MessageWith(2, 2)));
  RunEventsFor(30);
  EXPECT_EQ(delivered, 1) << "the second message was dropped with the window";
}

}  // namespace
}  // namespace testbench
