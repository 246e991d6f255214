// The writer driven over a scripted port: the order and completeness of what it writes, and what it logs and
// asks for on each way it can end.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "Comm32/ReadThread.h"
#include "Comm32/WriteThread.h"
#include "LinkThreadHarness.h"

namespace {

// The harness's names read as this file's own.
using namespace testing_support;

// Logged once for each write request taken, whatever its length.
const LogLine kWriting = Line("Writing to comm port");
const LogLine kShuttingDown = Line("Write thread shutting down");

// wParam carries the byte count, and the block holds a copy of the bytes plus a zero, so the count
// is one less than the block's size.
platform::Request WriteRequest(std::vector<std::uint8_t> bytes) {
  platform::Request request{WM_COMMWRITE, static_cast<std::uint32_t>(bytes.size()), {}};
  request.block = *platform::Block::CopyWithTerminator(bytes);
  return request;
}

// Owns a started writer; the stop event ends it unless it ended on its own.
class RunningWriter {
 public:
  // Configures and starts the writer at once; a failed start is recorded as a test failure and is
  // not thrown.
  explicit RunningWriter(ThreadHarness& h) : h_(h) {
    h.Configure(writer);
    started_ = writer.Start();
    EXPECT_TRUE(started_);
  }
  // This body runs before the writer member is destroyed, so the stop is set before the writer's
  // own destructor runs.
  ~RunningWriter() { h_.stop->Set(); }

  // Waits until every queued request was taken and written: the queue is empty and the port saw `bytes`.
  void WaitUntilWritten(std::size_t bytes) {
    // Polls once a millisecond for up to 10000 tries, about ten seconds, and then lets the
    // assertion report any shortfall.
    for (int i = 0; i < 10000 && h_.port.Written().size() < bytes; ++i) ::usleep(1000);
    ASSERT_GE(h_.port.Written().size(), bytes);
  }
  // Stops the writer (when `stop`) and waits for its end.
  void End(bool stop) {
    if (stop) h_.stop->Set();
    EXPECT_TRUE(writer.WaitFor(kHangGuardMs)) << "the writer did not end";
  }

  TWriteThread writer;

 private:
  ThreadHarness& h_;
  bool started_ = false;
};

TEST(WriteThread, RequestsAreWrittenWholeAndInOrderAcrossShortWrites) {
  ThreadHarness h;
  // The script's parts: 2 of the 6 bytes at once, 1 when the write completes later, then the
  // remaining 3.
  h.port.ScriptWrite(PortStep::WriteAtOnce(2));
  h.port.ScriptWrite(PortStep::WriteLater(1));
  h.port.ScriptWrite(PortStep::WriteLater());
  RunningWriter run(h);
  ASSERT_TRUE(run.writer.Queue().Post(WriteRequest({'a', 'b', 'c', 'd', 'e', 'f'})));
  ASSERT_TRUE(run.writer.Queue().Post(WriteRequest({})));
  ASSERT_TRUE(run.writer.Queue().Post(WriteRequest({'g'})));
  run.WaitUntilWritten(7);
  run.End(true);

  EXPECT_EQ(h.port.Written(), (std::vector<std::uint8_t>{'a', 'b', 'c', 'd', 'e', 'f', 'g'}));
  // Three parts for the first request, one empty write for the second, one for the third.
  EXPECT_EQ(h.port.WriteCalls(), 5u);
  // One "Writing" line per request, none per part.
  EXPECT_TRUE(testing_support::LogIs(h.LogLines(), {kWriting, kWriting, kWriting, kShuttingDown}));
  EXPECT_TRUE(h.Posted().empty());
  // On stop the transmit side is purged once, with abort and clear together.
  EXPECT_EQ(h.port.Purges(), std::vector<std::uint32_t>{platform::kPurgeTxAbort | platform::kPurgeTxClear});
}

TEST(WriteThread, AForeignRequestIsLoggedAndSkipped) {
  ThreadHarness h;
  RunningWriter run(h);
  // WM_USER + 77 is logged as 1101, WM_USER being 1024. The request is skipped, and the next one
  // is still written.
  ASSERT_TRUE(run.writer.Queue().Post(platform::Request{WM_USER + 77, 3, {}}));
  ASSERT_TRUE(run.writer.Queue().Post(WriteRequest({9})));
  run.WaitUntilWritten(1);
  run.End(true);

  EXPECT_TRUE(testing_support::LogIs(
      h.LogLines(), {Line("Unexpected message posted to Write thread: 1101"), kWriting, kShuttingDown}));
}

// The count is cut to the block: two bytes plus the terminator give three bytes written, not
// 60000.
TEST(WriteThread, ACountBeyondItsBlockWritesOnlyTheBlock) {
  ThreadHarness h;
  RunningWriter run(h);
  platform::Request request = WriteRequest({1, 2});
  request.wParam = 60000;
  ASSERT_TRUE(run.writer.Queue().Post(std::move(request)));
  run.WaitUntilWritten(3);
  run.End(true);

  EXPECT_EQ(h.port.Written(), (std::vector<std::uint8_t>{1, 2, 0}));
}

// Stop is set before start, so the five queued requests are released unwritten, and the ended
// writer's queue refuses new ones.
TEST(WriteThread, StopWithRequestsQueuedWritesNoneAndRefusesLaterPosts) {
  ThreadHarness h;
  h.stop->Set();
  TWriteThread writer;
  h.Configure(writer);
  for (std::uint8_t i = 0; i < 5; ++i) ASSERT_TRUE(writer.Queue().Post(WriteRequest({i})));
  ASSERT_TRUE(writer.Start());
  ASSERT_TRUE(writer.WaitFor(kHangGuardMs));

  EXPECT_EQ(h.port.WriteCalls(), 0u);
  EXPECT_EQ(writer.Queue().Size(), 0u) << "requests left behind were not released";
  EXPECT_FALSE(writer.Queue().Post(WriteRequest({1})));
  EXPECT_TRUE(testing_support::LogIs(h.LogLines(), {kShuttingDown}));
  EXPECT_TRUE(h.Posted().empty());
}

TEST(WriteThread, StopReachesAWriterWhosePortTakesNothing) {
  ThreadHarness h;
  // The port takes no bytes on any call, so the writer keeps retrying the same request. Waiting
  // for 100 calls makes sure it is in that loop when the stop is set.
  h.port.StarveWrites();
  RunningWriter run(h);
  ASSERT_TRUE(run.writer.Queue().Post(WriteRequest({5})));
  while (h.port.WriteCalls() < 100) ::usleep(100);
  run.End(true);  // without a stop test between the parts of a write this never returns

  EXPECT_TRUE(testing_support::LogIs(h.LogLines(), {kWriting, kShuttingDown}));
  EXPECT_TRUE(h.Posted().empty());
}

// The write stays pending until the stop. The writer must end it with nothing under way, log
// nothing beyond its shutdown line and post no hang-up.
TEST(WriteThread, StopDuringAWriteAbortsItQuietly) {
  ThreadHarness h;
  h.port.ScriptWrite(PortStep::StayPending());
  RunningWriter run(h);
  ASSERT_TRUE(run.writer.Queue().Post(WriteRequest({5})));
  ASSERT_TRUE(h.port.WaitUntilWritePending(kHangGuardMs));
  run.End(true);

  EXPECT_TRUE(testing_support::LogIs(h.LogLines(), {kWriting, kShuttingDown}));
  EXPECT_TRUE(h.Posted().empty());
  EXPECT_FALSE(h.port.AnyUnderWay());
}

// A reader that was configured but never started is destroyed here. A writer whose thread failed
// to start still accepts posts, unlike an ended one.
TEST(WriteThread, ThreadsThatNeverRanAreReleasedWithoutWaiting) {
  ThreadHarness h;
  {
    TReadThread reader;
    h.Configure(reader);
  }
  platform::testing::FailThreadStart(0, 1);
  TWriteThread writer;
  h.Configure(writer);
  EXPECT_FALSE(writer.Start());
  EXPECT_TRUE(writer.Queue().Post(WriteRequest({1})));
}  // a hang here is caught by the suite's time-out

// Every way the writer ends on its own after one request: its lines in order with its hang-up requests.
struct FailureCase {
  const char* name;
  // Sets up the single fault before the request is queued and the writer started.
  std::function<void(ThreadHarness&)> arrange;
  std::vector<LogLine> log;

  friend void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }
};

class WriteThreadFailure : public ::testing::TestWithParam<FailureCase> {};

// The request is queued before the start, so each case fails on the first write. No byte reaches
// the port, the transmit side is purged once, and the queue is closed afterwards.
TEST_P(WriteThreadFailure, LogsAndAsksForHangUpInOrder) {
  const FailureCase& c = GetParam();
  ThreadHarness h;
  c.arrange(h);
  TWriteThread writer;
  h.Configure(writer);
  ASSERT_TRUE(writer.Queue().Post(WriteRequest({1, 2, 3})));
  ASSERT_TRUE(writer.Start());
  if (!writer.WaitFor(kHangGuardMs)) {
    h.stop->Set();
    FAIL() << "the writer did not end";
  }

  EXPECT_TRUE(testing_support::LogIs(h.LogLines(), c.log));
  EXPECT_TRUE(h.port.Written().empty());
  EXPECT_EQ(h.port.Purges(), std::vector<std::uint32_t>{platform::kPurgeTxAbort | platform::kPurgeTxClear});
  EXPECT_FALSE(h.port.AnyUnderWay()) << "the record went while a write was still under way";
  EXPECT_FALSE(writer.Queue().Post(WriteRequest({4}))) << "an ended writer must refuse requests";
}

// A closed port ends the writer after the shared port-closed line, with no hang-up. Other write
// failures log "Closing TAPI" and ask for one. A write that never completes logs the wait's return
// value as a number and asks for a hang-up.
const FailureCase kFailures[] = {
    {"EventCannotBeMade", [](ThreadHarness&) { platform::testing::FailEventCreation(0, 1); },
     {ErrorLine("Unable to CreateEvent: ", ENOMEM), HangUp(), kShuttingDown}},
    {"WriteFindsPortClosed",
     [](ThreadHarness& h) { h.port.ScriptWrite(PortStep::FailAtStart(platform::kErrorPortClosed)); },
     {kWriting, Line(kPortClosedUnderneathText), kShuttingDown}},
    {"WriteFails", [](ThreadHarness& h) { h.port.ScriptWrite(PortStep::FailAtStart(kOtherError)); },
     {kWriting, ErrorLine("Error to writing to CommFile", kOtherError), Line("Closing TAPI"), HangUp(),
      kShuttingDown}},
    {"WriteEndsWithPortClosed",
     [](ThreadHarness& h) { h.port.ScriptWrite(PortStep::FailLater(platform::kErrorPortClosed)); },
     {kWriting, Line(kPortClosedUnderneathText), kShuttingDown}},
    {"WriteEndsInFailure", [](ThreadHarness& h) { h.port.ScriptWrite(PortStep::FailLater(kOtherError)); },
     {kWriting, ErrorLine("Error writing to CommFile while waiting", kOtherError), Line("Closing TAPI"), HangUp(),
      kShuttingDown}},
    {"WriteNeverCompletes", [](ThreadHarness& h) { h.port.ScriptWrite(PortStep::StayPending()); },
     {kWriting, Line("Unexpected Wait return value 258"), HangUp(), kShuttingDown}},
};

// Each instance is named after its case.
INSTANTIATE_TEST_SUITE_P(Table, WriteThreadFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
