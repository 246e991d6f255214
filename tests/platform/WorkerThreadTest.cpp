/*
 * Tests for WorkerThread: the body runs only after Start, WaitFor reports whether it has returned
 * within a time-out, the destructor waits for a started body, priority reads back what took
 * effect, and Start fails when repeated or when a start failure is requested through
 * testing::FailThreadStart.
 */
#include "platform/WorkerThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/ErrorCodes.h"
#include "platform/Event.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

TEST(WorkerThread, RunsOnlyAfterStartAndSeesValuesSetBefore) {
  std::atomic<int> seen{-1};
  int startValue = 0;
  WorkerThread thread([&] { seen = startValue; });
  startValue = 42;  // set while suspended, as the link's start values are
  std::this_thread::sleep_for(20ms);
  // 20 ms after construction the body has still not run.
  EXPECT_EQ(seen.load(), -1);
  EXPECT_FALSE(thread.Finished());
  ASSERT_TRUE(thread.Start());
  EXPECT_TRUE(thread.WaitFor(10000));
  EXPECT_TRUE(thread.Finished());
  // The body saw 42, written before Start.
  EXPECT_EQ(seen.load(), 42);
}

TEST(WorkerThread, WaitForTimesOutUntilTheStopEventEndsTheBody) {
  auto stop = Event::Create(false);
  WorkerThread thread([&] { WaitForOne(*stop, kInfinite); });
  ASSERT_TRUE(thread.Start());
  // WaitFor(0) only checks; the body is blocked on the stop event.
  EXPECT_FALSE(thread.WaitFor(0));
  EXPECT_FALSE(thread.WaitFor(20));
  stop->Set();
  EXPECT_TRUE(thread.WaitFor(10000));
}

TEST(WorkerThread, DestructorWaitsForTheBody) {
  std::atomic<bool> bodyReturned{false};
  {
    WorkerThread thread([&] {
      std::this_thread::sleep_for(30ms);
      bodyReturned = true;
    });
    ASSERT_TRUE(thread.Start());
  }
  EXPECT_TRUE(bodyReturned.load());
  WorkerThread neverStarted([] {});  // destroying one that never ran must not wait or fail
}

TEST(WorkerThread, PriorityReadsBackWhatTheSystemApplied) {
  for (ThreadPriority wanted : {ThreadPriority::AboveNormal, ThreadPriority::Highest, ThreadPriority::Normal}) {
    auto stop = Event::Create(false);
    WorkerThread thread([&] { WaitForOne(*stop, kInfinite); });
    ASSERT_TRUE(thread.Start());
    EXPECT_EQ(thread.Priority(), ThreadPriority::Normal);
    // Raising priority may be refused, so either outcome passes as long as Priority matches it.
    if (thread.SetPriority(wanted)) {
      EXPECT_EQ(thread.Priority(), wanted);
    } else {
      EXPECT_EQ(thread.Priority(), ThreadPriority::Normal);  // refused: nothing changed
    }
    stop->Set();
  }
  WorkerThread notStarted([] {});
  EXPECT_EQ(notStarted.Priority(), ThreadPriority::Normal);
  EXPECT_FALSE(notStarted.SetPriority(ThreadPriority::Highest));
}

TEST(WorkerThread, StartFailsOnRequestAndWhenRepeated) {
  testing::FailThreadStart(1, 1);
  WorkerThread first([] {});
  WorkerThread second([] {});
  WorkerThread third([] {});
  EXPECT_TRUE(first.Start());
  // Cleared so the EAGAIN checked next comes from this Start.
  SetLastError(kErrorSuccess);
  EXPECT_FALSE(second.Start());
  EXPECT_EQ(LastError(), static_cast<ErrorCode>(EAGAIN));
  // WaitFor is false for a thread that failed to start.
  EXPECT_FALSE(second.WaitFor(1));
  EXPECT_TRUE(third.Start());
  EXPECT_FALSE(third.Start());
  EXPECT_TRUE(first.WaitFor(10000));
  // Start is refused a second time even after the body has finished.
  EXPECT_FALSE(first.Start());
}

}  // namespace
}  // namespace platform
