// The reader driven over a scripted port: what it logs, posts and asks for, in order, on each way it can end.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "Comm32/ReadThread.h"
#include "LinkThreadHarness.h"

namespace {

// The harness's names read as this file's own.
using namespace testing_support;

// Expected log lines, matched against the reader's log in order by LogIs, so each text must stay
// word for word what the reader writes.
const LogLine kWaitingForEvent = Line("Waiting for a CommEvent (Error) to occur.");
const LogLine kWaitingForData = Line("Waiting for data from comm connection.");
// The port-closed text comes from the harness and is shared with the writer's tests, since both
// threads log this line when the port goes away underneath them.
const LogLine kPortClosed = Line(kPortClosedUnderneathText);
const LogLine kGotSomething = Line("Got something from Comm port!!!");
const LogLine kDataWaiting = Line("Data waiting for ReadFile: ");
const LogLine kShuttingDown = Line("Read thread shutting down");

// Starts a reader on the harness; `stopWhenIdle` sets the stop event once it waits with nothing to handle.
void RunReader(ThreadHarness& h, bool stopWhenIdle) {
  // The reader is local, so it must have ended, or at least been told to stop, before this
  // function returns and destroys it.
  TReadThread reader;
  h.Configure(reader);
  ASSERT_TRUE(reader.Start());
  if (stopWhenIdle) {
    // With stopWhenIdle the stop is set only after the port reports the reader waiting with
    // nothing to handle, so every scripted read and line event is dealt with first.
    EXPECT_TRUE(h.port.WaitUntilReaderIdle(kHangGuardMs));
    h.stop->Set();
  }
  // Failure cases pass false and expect the reader to end by itself; a reader still running after
  // the guard time is reported instead of hanging the run.
  if (!reader.WaitFor(kHangGuardMs)) {
    h.stop->Set();  // let the destructor join rather than hang the suite
    FAIL() << "the reader did not end";
  }
}

// With nothing scripted, the reader arms both waits and logs them. On stop it purges the receive
// side once, with abort and clear together, and posts nothing.
TEST(ReadThread, StopWhileWaitingEndsQuietlyAndLeavesNothingUnderWay) {
  ThreadHarness h;
  RunReader(h, true);

  EXPECT_TRUE(testing_support::LogIs(h.LogLines(), {kWaitingForEvent, kWaitingForData, kShuttingDown}));
  EXPECT_EQ(h.DebugLines(), std::vector<std::string>{"Time to Exit"});
  EXPECT_TRUE(h.Posted().empty());
  EXPECT_EQ(h.port.Purges(), std::vector<std::uint32_t>{platform::kPurgeRxAbort | platform::kPurgeRxClear});
  // The mask first watches line errors alone, then changes to end the outstanding line-event wait.
  EXPECT_EQ(h.port.EventMasks(), (std::vector<std::uint32_t>{platform::kEventError, 0}));
  EXPECT_FALSE(h.port.AnyUnderWay());
}

// Reads that complete at once are delivered in a loop before the reader waits: two "Data waiting"
// and "Got something" pairs come ahead of "Waiting for data".
TEST(ReadThread, ChunksWaitingAtStartAreDeliveredBeforeTheThreadWaits) {
  ThreadHarness h;
  h.port.ScriptRead(PortStep::ReadAtOnce({1, 2, 3}));
  h.port.ScriptRead(PortStep::ReadAtOnce({0}));
  RunReader(h, true);

  EXPECT_TRUE(testing_support::LogIs(h.LogLines(), {kWaitingForEvent, kDataWaiting, kGotSomething, kDataWaiting,
                                                    kGotSomething, kWaitingForData, kShuttingDown}));
  const auto& posted = h.Posted();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].message, WM_COMMDATA);
  // wParam is the byte count, 3, while the block carries one byte more, a zero after the data.
  EXPECT_EQ(posted[0].wParam, 3u);
  EXPECT_EQ(posted[0].block, (std::vector<std::uint8_t>{1, 2, 3, 0}));
  EXPECT_EQ(posted[1].wParam, 1u);
  // A zero data byte stays data: wParam 1 and block {0, 0}, the second zero being the terminator.
  EXPECT_EQ(posted[1].block, (std::vector<std::uint8_t>{0, 0}));
}

TEST(ReadThread, AFullBufferIsOneBlockWithATrailingZero) {
  ThreadHarness h;
  std::vector<std::uint8_t> bytes(TReadThread::kInputBufferSize);
  // The pattern changes with the index and wraps at 256, so a shifted or repeated byte in the
  // block would show.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
  h.port.ScriptRead(PortStep::ReadLater(bytes));
  RunReader(h, true);

  const auto& posted = h.Posted();
  ASSERT_EQ(posted.size(), 1u);
  // A read filling the whole 2048-byte input buffer gives one posting with wParam 2048 and a
  // 2049-byte block: the buffer plus its zero.
  EXPECT_EQ(posted[0].wParam, 2048u);
  ASSERT_EQ(posted[0].block.size(), 2049u);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), posted[0].block.begin()));
  EXPECT_EQ(posted[0].block.back(), 0);
}

// Each line error becomes a WM_COMMDATA posting whose fixed-size block holds a text naming the
// error bits; the expected log holds none of these texts.
TEST(ReadThread, LineErrorsArePostedAsTextsThatNeverReachTheLog) {
  struct Case {
    std::uint32_t errorWord;
    std::string text;
  };
  // Only three bits get names, in the order frame, overrun, parity: 14 = 8 + 4 + 2 names all
  // three, and 2 alone names overrun. Other bits, such as 1, 16 in 18 = 16 + 2, or the top bit,
  // add the unknown phrase. A zero word gives the NULL text, and the word follows in decimal.
  const std::vector<Case> cases{
      {0, "Comm Event: NULL Error, EvtMask = 0"},
      {2, "Comm Event: CE_OVERRUN, EvtMask = 2"},
      {14, "Comm Event: CE_FRAME and CE_OVERRUN and CE_RXPARITY, EvtMask = 14"},
      {1, "Comm Event: EV_ERR Unknown EvtMask, EvtMask = 1"},
      {18, "Comm Event: CE_OVERRUN and EV_ERR Unknown EvtMask, EvtMask = 18"},
      {0x80000000u, "Comm Event: EV_ERR Unknown EvtMask, EvtMask = 2147483648"},
  };
  ThreadHarness h;
  // The first one is there already when the wait is started; the others complete while the thread waits.
  h.port.ScriptLineEvent(PortStep::EventAtOnce(platform::kEventError));
  for (std::size_t i = 1; i < cases.size(); ++i) h.port.ScriptLineEvent(PortStep::EventLater(platform::kEventError));
  // The error words are taken in order, one per event, so case i's word is read when the i-th line
  // event is handled.
  for (const Case& c : cases) h.port.ScriptClearErrors(c.errorWord);
  RunReader(h, true);

  const auto& posted = h.Posted();
  ASSERT_EQ(posted.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].text);
    EXPECT_EQ(posted[i].message, WM_COMMDATA);
    // wParam counts the text's characters without the terminator, while the block keeps the fixed
    // line-error size in every case.
    EXPECT_EQ(posted[i].wParam, cases[i].text.size());
    ASSERT_EQ(posted[i].block.size(), TReadThread::kLineErrorBlockSize);
    // The block is read as a C string, so a zero must follow the text inside the block.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(posted[i].block.data())), cases[i].text);
  }
  // Worked lengths: the NULL text has 35 characters and the three-bit text has 65.
  EXPECT_EQ(posted[0].wParam, 35u);
  EXPECT_EQ(posted[2].wParam, 65u);
  // Only the event already present at start logs the "waiting before" line; each later event logs
  // one more "Waiting for a CommEvent" as the wait is re-armed.
  std::vector<LogLine> expected{Line("Event (Error) waiting before WaitCommEvent."), kWaitingForEvent, kWaitingForData};
  for (std::size_t i = 1; i < cases.size(); ++i) expected.push_back(kWaitingForEvent);
  expected.push_back(kShuttingDown);
  EXPECT_TRUE(testing_support::LogIs(h.LogLines(), expected));
}

// When the window refuses the error posting, the reader neither logs it nor asks for a hang-up. It
// re-arms the wait and ends only through the stop path, as "Time to Exit" shows.
TEST(ReadThread, ALineErrorThatCannotBePostedDoesNotEndTheThread) {
  ThreadHarness h;
  h.window->refuseData = true;
  h.port.ScriptLineEvent(PortStep::EventLater(platform::kEventError));
  h.port.ScriptClearErrors(platform::kLineFrame);
  RunReader(h, true);

  EXPECT_TRUE(testing_support::LogIs(h.LogLines(),
                                     {kWaitingForEvent, kWaitingForData, kWaitingForEvent, kShuttingDown}));
  EXPECT_EQ(h.DebugLines(), std::vector<std::string>{"Time to Exit"});
}

// Both waits complete together; the postings show the line event's text ahead of the read's data.
TEST(ReadThread, ALineEventIsHandledBeforeAReadThatCompletedWithIt) {
  ThreadHarness h;
  h.port.ScriptLineEvent(PortStep::EventLater(platform::kEventError));
  h.port.ScriptClearErrors(platform::kLineOverrun);
  h.port.ScriptRead(PortStep::ReadLater({42}));
  RunReader(h, true);

  const auto& posted = h.Posted();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].wParam, std::string("Comm Event: CE_OVERRUN, EvtMask = 2").size());
  EXPECT_EQ(posted[1].block, (std::vector<std::uint8_t>{42, 0}));
}

// Every way the reader ends on its own: the lines it leaves, in order with its hang-up requests.
struct FailureCase {
  // Printed by PrintTo in failure output, and used as the instance's name by the instantiation
  // below.
  const char* name;
  // Sets up the single fault on the harness before the reader starts.
  std::function<void(ThreadHarness&)> arrange;
  std::vector<LogLine> log;  // the thread's lines and hang-up marks, "Read thread shutting down" last

  friend void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }
};

class ReadThreadFailure : public ::testing::TestWithParam<FailureCase> {};

// No stop is set, so each case must make the reader end by itself. Whatever the path, it still
// purges the receive side once and leaves nothing under way.
TEST_P(ReadThreadFailure, LogsAndAsksForHangUpInOrder) {
  const FailureCase& c = GetParam();
  ThreadHarness h;
  c.arrange(h);
  RunReader(h, false);

  EXPECT_TRUE(testing_support::LogIs(h.LogLines(), c.log));
  EXPECT_TRUE(h.DebugLines().empty()) << "only the stop path says Time to Exit";
  EXPECT_EQ(h.port.Purges(), std::vector<std::uint32_t>{platform::kPurgeRxAbort | platform::kPurgeRxClear});
  EXPECT_FALSE(h.port.AnyUnderWay()) << "the records went while an operation was still under way";
  // On every failure path the reader posts only data and hang-up messages.
  for (const auto& posted : h.Posted()) EXPECT_TRUE(posted.message == WM_COMMDATA || posted.message == WM_COMMHANGUP);
}

// Each log interleaves the reader's lines with HangUp marks, so the table pins where each hang-up
// request falls. A closed port logs the shared port-closed line instead of an "Unexpected" line. A
// failed event creation is reported with ENOMEM. Some paths ask for a hang-up twice, as
// ReadOutcomeFails and ReadCannotBeReArmed show.
const FailureCase kFailures[] = {
    {"FirstEventCannotBeMade", [](ThreadHarness&) { platform::testing::FailEventCreation(0, 1); },
     {ErrorLine("Unable to CreateEvent: ", ENOMEM), HangUp(), kShuttingDown}},
    {"SecondEventCannotBeMade", [](ThreadHarness&) { platform::testing::FailEventCreation(1, 1); },
     {ErrorLine("Unable to CreateEvent: ", ENOMEM), HangUp(), kShuttingDown}},
    {"EventMaskRefused", [](ThreadHarness& h) { h.port.ScriptSetEventMaskFailure(kOtherError); },
     {ErrorLine("Unable to SetCommMask: ", kOtherError), HangUp(), kShuttingDown}},
    {"FirstLineEventWaitFindsPortClosed",
     [](ThreadHarness& h) { h.port.ScriptLineEvent(PortStep::FailAtStart(platform::kErrorPortClosed)); },
     {kPortClosed, ErrorLine("Unable to SetupCommEvent1: ", platform::kErrorPortClosed), HangUp(), kShuttingDown}},
    {"FirstLineEventWaitFails", [](ThreadHarness& h) { h.port.ScriptLineEvent(PortStep::FailAtStart(kOtherError)); },
     {ErrorLine("Unexpected WaitCommEvent error: ", kOtherError), ErrorLine("Unable to SetupCommEvent1: ", kOtherError),
      HangUp(), kShuttingDown}},
    {"StopSetBeforeTheFirstArming", [](ThreadHarness& h) { h.stop->Set(); },
     {AnyErrorLine("Unable to SetupCommEvent1: "), HangUp(), kShuttingDown}},
    {"FirstReadFails", [](ThreadHarness& h) { h.port.ScriptRead(PortStep::FailAtStart(kOtherError)); },
     {kWaitingForEvent, ErrorLine("Unexpected ReadFile error: ", kOtherError), HangUp(),
      ErrorLine("Unable to SetupReadEvent: ", kOtherError), HangUp(), kShuttingDown}},
    {"FirstReadFindsPortClosed",
     [](ThreadHarness& h) { h.port.ScriptRead(PortStep::FailAtStart(platform::kErrorPortClosed)); },
     {kWaitingForEvent, kPortClosed, ErrorLine("Unable to SetupReadEvent: ", platform::kErrorPortClosed), HangUp(),
      kShuttingDown}},
    {"FirstReadBringsNothing", [](ThreadHarness& h) { h.port.ScriptRead(PortStep::ReadAtOnce({})); },
     {kWaitingForEvent, kDataWaiting, AnyErrorLine("Unable to SetupReadEvent: "), HangUp(), kShuttingDown}},
    {"LineEventWithoutErrorBit", [](ThreadHarness& h) { h.port.ScriptLineEvent(PortStep::EventLater(0)); },
     {kWaitingForEvent, kWaitingForData, Line("Unexpected comm event 0"), HangUp(),
      AnyErrorLine("Unable HandleCommEvent: "), kShuttingDown}},
    {"LineEventOutcomeFails", [](ThreadHarness& h) { h.port.ScriptLineEvent(PortStep::FailLater(kOtherError)); },
     {kWaitingForEvent, kWaitingForData, ErrorLine("Unexpected GetOverlappedResult for WaitCommEvent: ", kOtherError),
      HangUp(), ErrorLine("Unable HandleCommEvent: ", kOtherError), kShuttingDown}},
    {"LineEventOutcomeFindsPortClosed",
     [](ThreadHarness& h) { h.port.ScriptLineEvent(PortStep::FailLater(platform::kErrorPortClosed)); },
     {kWaitingForEvent, kWaitingForData, kPortClosed, HangUp(),
      ErrorLine("Unable HandleCommEvent: ", platform::kErrorPortClosed), kShuttingDown}},
    {"ErrorWordCannotBeRead",
     [](ThreadHarness& h) {
       // The line event completes with the error bit, but reading the error word then fails.
       h.port.ScriptLineEvent(PortStep::EventLater(platform::kEventError));
       h.port.ScriptClearErrorsFailure(kOtherError);
     },
     {kWaitingForEvent, kWaitingForData, ErrorLine("ClearCommError: ", kOtherError), HangUp(),
      ErrorLine("Unable HandleCommEvent: ", kOtherError), kShuttingDown}},
    {"ErrorWordFindsPortClosed",
     [](ThreadHarness& h) {
       // The error-word read finds the port closed, which replaces the ClearCommError line with
       // the port-closed line.
       h.port.ScriptLineEvent(PortStep::EventLater(platform::kEventError));
       h.port.ScriptClearErrorsFailure(platform::kErrorPortClosed);
     },
     {kWaitingForEvent, kWaitingForData, kPortClosed, HangUp(),
      ErrorLine("Unable HandleCommEvent: ", platform::kErrorPortClosed), kShuttingDown}},
    {"LineEventWaitCannotBeReArmed",
     [](ThreadHarness& h) {
       // The first line event is handled, then re-arming its wait fails at once.
       h.port.ScriptLineEvent(PortStep::EventLater(platform::kEventError));
       h.port.ScriptLineEvent(PortStep::FailAtStart(kOtherError));
     },
     {kWaitingForEvent, kWaitingForData, ErrorLine("Unexpected WaitCommEvent error: ", kOtherError), HangUp(),
      ErrorLine("Unable to SetupCommEvent2: ", kOtherError), kShuttingDown}},
    {"StopSetWhileTheLineEventWaitIsReArmed",
     [](ThreadHarness& h) {
       // Posting the line-error text sets the stop event, so the re-arm that follows finds the
       // stop set.
       h.port.ScriptLineEvent(PortStep::EventLater(platform::kEventError));
       h.window->stopOnData = h.stop.get();
     },
     {kWaitingForEvent, kWaitingForData, HangUp(), AnyErrorLine("Unable to SetupCommEvent2: "), kShuttingDown}},
    {"ReadOutcomeFails", [](ThreadHarness& h) { h.port.ScriptRead(PortStep::FailLater(kOtherError)); },
     {kWaitingForEvent, kWaitingForData, ErrorLine("Unexpected GetOverlappedResult Read Error: ", kOtherError),
      HangUp(), HangUp(), ErrorLine("Unable to HandleReadEvent: ", kOtherError), kShuttingDown}},
    {"ReadOutcomeFindsPortClosed",
     [](ThreadHarness& h) { h.port.ScriptRead(PortStep::FailLater(platform::kErrorPortClosed)); },
     {kWaitingForEvent, kWaitingForData, kPortClosed, HangUp(),
      ErrorLine("Unable to HandleReadEvent: ", platform::kErrorPortClosed), kShuttingDown}},
    {"ReadCompletesWithNothing", [](ThreadHarness& h) { h.port.ScriptRead(PortStep::ReadLater({})); },
     {kWaitingForEvent, kWaitingForData, HangUp(), AnyErrorLine("Unable to HandleReadEvent: "), kShuttingDown}},
    {"DataCannotBePosted",
     [](ThreadHarness& h) {
       // The read brings one byte, which the window refuses: the reader logs the arrival, asks for
       // a hang-up and ends.
       h.port.ScriptRead(PortStep::ReadLater({7}));
       h.window->refuseData = true;
     },
     {kWaitingForEvent, kWaitingForData, kGotSomething, HangUp(), AnyErrorLine("Unable to HandleReadEvent: "),
      kShuttingDown}},
    {"ReadCannotBeReArmed",
     [](ThreadHarness& h) {
       h.port.ScriptRead(PortStep::ReadLater({7}));
       h.port.ScriptRead(PortStep::FailAtStart(kOtherError));
     },
     {kWaitingForEvent, kWaitingForData, kGotSomething, ErrorLine("Unexpected ReadFile error: ", kOtherError),
      HangUp(), HangUp(), kShuttingDown}},
    {"ReadReArmFindsPortClosed",
     [](ThreadHarness& h) {
       // The re-arm finds the port closed, which gives one hang-up instead of two and no handler
       // error line.
       h.port.ScriptRead(PortStep::ReadLater({7}));
       h.port.ScriptRead(PortStep::FailAtStart(platform::kErrorPortClosed));
     },
     {kWaitingForEvent, kWaitingForData, kGotSomething, kPortClosed, HangUp(), kShuttingDown}},
    {"StopSetWhileTheReadIsReArmed",
     [](ThreadHarness& h) {
       // The data posting sets the stop event, so the reader ends at the read's re-arm with one
       // hang-up and no error line.
       h.port.ScriptRead(PortStep::ReadLater({7}));
       h.window->stopOnData = h.stop.get();
     },
     {kWaitingForEvent, kWaitingForData, kGotSomething, HangUp(), kShuttingDown}},
};

// Each instance is named after its case, so a failure reads as
// Table/ReadThreadFailure.LogsAndAsksForHangUpInOrder/<name>.
INSTANTIATE_TEST_SUITE_P(Table, ReadThreadFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
