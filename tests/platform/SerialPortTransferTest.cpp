// Reads and writes through a port on a real pty: what crosses, when a read completes, and how pending
// operations end.
#include <numeric>
#include <thread>
#include <vector>

#include "SerialPortTestSupport.h"

namespace testbench {
namespace {

using platform::LastError;
using std::chrono::milliseconds;

std::vector<std::uint8_t> AllByteValues() {
  std::vector<std::uint8_t> bytes(256);
  // Counts 0 through 255, one of each value; with exactly 256 elements the uint8_t counter never
  // wraps.
  std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
  return bytes;
}

// Reads through the port until `count` bytes have come (or a read fails).
std::vector<std::uint8_t> ReadThroughPort(platform::SerialPort& port, std::size_t count) {
  std::vector<std::uint8_t> got;
  Operation op;
  std::uint8_t buffer[2048];
  while (got.size() < count) {
    std::uint32_t n = 0;
    // A read that completes at once sets n itself; a pending one is waited for through its event,
    // then GetResult collects the count.
    if (!port.Read(op.record, buffer, sizeof buffer, &n)) {
      // Any other error, or a read still pending after the hang guard, ends the loop, so the
      // caller's comparison fails on a short vector instead of hanging.
      if (LastError() != platform::kErrorPending || !op.Finished()) break;
      if (!port.GetResult(op.record, &n, false)) break;
    }
    // The loop does not trim to count, so a read that brings extra bytes shows up as a mismatch in
    // the caller.
    got.insert(got.end(), buffer, buffer + n);
  }
  return got;
}

TEST_F(PortOnPty, EveryByteValueCrossesUnchangedBothWays) {
  // 10, 13, 17, 19 and 255 are what a cooked line would swallow or change; an echo would send them back.
  const auto bytes = AllByteValues();
  ASSERT_TRUE(port->SetReadInterval(20));

  Operation write;
  std::uint32_t written = 0;
  std::uint32_t total = 0;
  while (total < bytes.size()) {
    // A write may take only part of what is offered; the next pass resumes at total, e.g. 200 of
    // 256 taken leaves 56.
    if (!port->Write(write.record, bytes.data() + total, static_cast<std::uint32_t>(bytes.size() - total),
                     &written)) {
      ASSERT_EQ(LastError(), platform::kErrorPending);
      ASSERT_TRUE(write.Finished());
      ASSERT_TRUE(port->GetResult(write.record, &written, true));
    }
    total += written;
  }
  // Receive stops at 256 bytes or its time-out, so a lost or changed byte shows as a different
  // vector.
  EXPECT_EQ(pty.Receive(bytes.size()), bytes);

  ASSERT_TRUE(pty.Send(bytes));
  EXPECT_EQ(ReadThroughPort(*port, bytes.size()), bytes);
  // Drain waits for a quiet spell; any byte it finds was sent back by the port.
  EXPECT_TRUE(pty.Drain().empty()) << "the port echoed what it received";
}

TEST_F(PortOnPty, BurstArrivesAsOneReadAndSeparateBurstsAsSeparateReads) {
  ASSERT_TRUE(port->SetReadInterval(20));
  std::uint8_t buffer[2048];
  Operation op;

  StartPendingRead(op, buffer, sizeof buffer);
  ASSERT_TRUE(pty.Send({1, 2, 3, 4, 5, 6, 7, 8}));
  ASSERT_TRUE(op.Finished());
  std::uint32_t n = 0;
  ASSERT_TRUE(port->GetResult(op.record, &n, false));
  // The 8 bytes of one send arrive with no gap near the 20 ms interval, so one read gets them all.
  EXPECT_EQ(n, 8u);

  StartPendingRead(op, buffer, sizeof buffer);
  ASSERT_TRUE(pty.Send({9, 10, 11}));
  std::this_thread::sleep_for(milliseconds(400));  // far longer than the interval
  ASSERT_TRUE(pty.Send({12, 13}));
  ASSERT_TRUE(op.Finished());
  ASSERT_TRUE(port->GetResult(op.record, &n, false));
  // The 400 ms gap exceeds the interval, so the read ends after 9, 10, 11.
  EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + n), (std::vector<std::uint8_t>{9, 10, 11}));
  EXPECT_EQ(ReadThroughPort(*port, 2), (std::vector<std::uint8_t>{12, 13}));
}

TEST_F(PortOnPty, ReadCompletesAtOnceWhenWaitingBytesFillTheBuffer) {
  ASSERT_TRUE(port->SetReadInterval(1));
  ASSERT_TRUE(pty.Send({7, 8, 9, 10, 11}));
  std::this_thread::sleep_for(milliseconds(50));
  std::uint8_t buffer[4] = {};
  Operation op;
  std::uint32_t n = 0;
  // The bytes already waiting fill the 4 byte buffer, so Read completes without pending; byte 11
  // stays for a later read.
  ASSERT_TRUE(port->Read(op.record, buffer, sizeof buffer, &n));
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 4), (std::vector<std::uint8_t>{7, 8, 9, 10}));
  // The event is set on an immediate completion too.
  EXPECT_TRUE(op.event->IsSet());
}

TEST_F(PortOnPty, ReadIntervalZeroWaitsForAFullBuffer) {
  ASSERT_TRUE(port->SetReadInterval(0));
  std::uint8_t buffer[4] = {};
  Operation op;
  StartPendingRead(op, buffer, sizeof buffer);
  ASSERT_TRUE(pty.Send({1, 2, 3}));
  // With interval 0 no gap ends the read: 3 of 4 bytes leave it unfinished after 200 ms.
  EXPECT_FALSE(op.Finished(200));
  ASSERT_TRUE(pty.Send({4}));
  ASSERT_TRUE(op.Finished());
  std::uint32_t n = 0;
  ASSERT_TRUE(port->GetResult(op.record, &n, false));
  EXPECT_EQ(n, 4u);
}

TEST_F(PortOnPty, ReadIntervalAllOnesReturnsAtOnceWithWhatIsThere) {
  ASSERT_TRUE(port->SetReadInterval(0xFFFFFFFFu));
  std::uint8_t buffer[16] = {};
  Operation op;
  // Starting at 99 shows the call writes 0 when nothing is waiting.
  std::uint32_t n = 99;
  ASSERT_TRUE(port->Read(op.record, buffer, sizeof buffer, &n));
  EXPECT_EQ(n, 0u);

  ASSERT_TRUE(pty.Send({42, 43}));
  std::this_thread::sleep_for(milliseconds(50));
  ASSERT_TRUE(port->Read(op.record, buffer, sizeof buffer, &n));
  EXPECT_EQ(n, 2u);
}

TEST_F(PortOnPty, GetResultWithoutWaitReportsIncompleteAndWithWaitBlocksUntilDone) {
  ASSERT_TRUE(port->SetReadInterval(1));
  std::uint8_t buffer[64];
  Operation op;
  StartPendingRead(op, buffer, sizeof buffer);
  std::uint32_t n = 0;
  // Without wait, a pending read gives kErrorIncomplete and stays pending.
  EXPECT_FALSE(port->GetResult(op.record, &n, false));
  EXPECT_EQ(LastError(), platform::kErrorIncomplete);

  std::thread sender([&] {
    std::this_thread::sleep_for(milliseconds(100));
    pty.Send({0x55});
  });
  // Blocks until the sender's byte arrives about 100 ms later; interval 1 ends the read on that
  // one byte.
  EXPECT_TRUE(port->GetResult(op.record, &n, true));
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(buffer[0], 0x55);
  sender.join();
}

TEST_F(PortOnPty, SecondPendingOperationOfTheSameKindIsRefused) {
  std::uint8_t buffer[64];
  Operation first;
  Operation second;
  StartPendingRead(first, buffer, sizeof buffer);
  std::uint32_t n = 0;
  // A second read while the first pends is refused with EBUSY, an errno value carried as
  // ErrorCode.
  EXPECT_FALSE(port->Read(second.record, buffer, sizeof buffer, &n));
  EXPECT_EQ(LastError(), static_cast<platform::ErrorCode>(EBUSY));

  std::uint32_t mask = 0;
  ASSERT_TRUE(port->SetEventMask(platform::kEventError));
  // A line-event wait is another kind, so it pends beside the read; only kEventError is watched
  // and none occurs.
  EXPECT_FALSE(port->WaitLineEvent(second.record, &mask));
  EXPECT_EQ(LastError(), platform::kErrorPending);
  Operation third;
  EXPECT_FALSE(port->WaitLineEvent(third.record, &mask));
  EXPECT_EQ(LastError(), static_cast<platform::ErrorCode>(EBUSY));

  // The records go with this test; their operations must end first.
  ASSERT_TRUE(port->SetEventMask(0));
  ASSERT_TRUE(port->Purge(platform::kPurgeRxAbort));
  EXPECT_TRUE(first.Finished());
  EXPECT_TRUE(second.Finished());
}

TEST_F(PortOnPty, PurgeAbortsAPendingReadAndLeavesTheNextOneWorking) {
  ASSERT_TRUE(port->SetReadInterval(1));
  std::uint8_t buffer[64];
  Operation op;
  StartPendingRead(op, buffer, sizeof buffer);
  ASSERT_TRUE(port->Purge(platform::kPurgeRxAbort | platform::kPurgeRxClear));
  ASSERT_TRUE(op.Finished());
  std::uint32_t n = 0;
  EXPECT_FALSE(port->GetResult(op.record, &n, false));
  EXPECT_EQ(LastError(), platform::kErrorAborted);

  ASSERT_TRUE(pty.Send({5}));
  // The port still reads after an abort.
  EXPECT_EQ(ReadThroughPort(*port, 1), std::vector<std::uint8_t>{5});
}

// Fills the pty until a write has to wait; returns the pending write's size.
std::uint32_t StartPendingWrite(platform::SerialPort& port, Operation& op, const std::vector<std::uint8_t>& chunk) {
  // Each write that completes at once fills more of the pty; 1000 chunks of 4096 bytes bound the
  // loop at about 4 MB, after which 0 is returned.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::uint32_t n = 0;
    if (!port.Write(op.record, chunk.data(), static_cast<std::uint32_t>(chunk.size()), &n)) {
      // The first write that does not complete decides: pending gives the chunk size, any other
      // error gives 0.
      return LastError() == platform::kErrorPending ? static_cast<std::uint32_t>(chunk.size()) : 0;
    }
  }
  return 0;
}

TEST_F(PortOnPty, WriteThatMustWaitCompletesOnceTheOtherSideDrains) {
  const std::vector<std::uint8_t> chunk(4096, 0xA5);
  Operation op;
  const std::uint32_t size = StartPendingWrite(*port, op, chunk);
  ASSERT_EQ(size, chunk.size());
  EXPECT_FALSE(op.Finished(50));

  std::thread drain([&] { pty.Drain(milliseconds(300)); });
  std::uint32_t n = 0;
  // The drain thread reads the master until 300 ms of quiet, making room, so the pending write
  // completes with the whole chunk.
  EXPECT_TRUE(port->GetResult(op.record, &n, true));
  EXPECT_EQ(n, size);
  drain.join();
}

TEST_F(PortOnPty, PurgeAbortsAPendingWrite) {
  const std::vector<std::uint8_t> chunk(4096, 0x5A);
  Operation op;
  ASSERT_EQ(StartPendingWrite(*port, op, chunk), chunk.size());
  ASSERT_TRUE(port->Purge(platform::kPurgeTxAbort | platform::kPurgeTxClear));
  std::uint32_t n = 0;
  EXPECT_FALSE(port->GetResult(op.record, &n, true));
  EXPECT_EQ(LastError(), platform::kErrorAborted);
}

TEST_F(PortOnPty, ClosingTheOtherSideFailsPendingAndLaterOperations) {
  ASSERT_TRUE(port->SetReadInterval(1));
  ASSERT_TRUE(port->SetEventMask(platform::kEventError));
  std::uint8_t buffer[64];
  Operation read;
  Operation wait;
  std::uint32_t mask = 0;
  StartPendingRead(read, buffer, sizeof buffer);
  ASSERT_FALSE(port->WaitLineEvent(wait.record, &mask));

  // To the slave, closing the master looks like an unplugged device; both pending operations end
  // with kErrorPortClosed.
  pty.CloseMaster();
  ASSERT_TRUE(read.Finished());
  ASSERT_TRUE(wait.Finished());
  std::uint32_t n = 0;
  EXPECT_FALSE(port->GetResult(read.record, &n, false));
  EXPECT_EQ(LastError(), platform::kErrorPortClosed);
  EXPECT_FALSE(port->GetResult(wait.record, &n, false));
  EXPECT_EQ(LastError(), platform::kErrorPortClosed);

  // Every later operation fails at once with the same error, ClearErrors included.
  Operation later;
  EXPECT_FALSE(port->Read(later.record, buffer, sizeof buffer, &n));
  EXPECT_EQ(LastError(), platform::kErrorPortClosed);
  const std::uint8_t byte = 1;
  EXPECT_FALSE(port->Write(later.record, &byte, 1, &n));
  EXPECT_EQ(LastError(), platform::kErrorPortClosed);
  std::uint32_t word = 0;
  EXPECT_FALSE(port->ClearErrors(&word));
  EXPECT_EQ(LastError(), platform::kErrorPortClosed);
}

TEST_F(PortOnPty, ClosingTheOtherSideFailsAPendingWrite) {
  const std::vector<std::uint8_t> chunk(4096, 0x33);
  Operation op;
  ASSERT_EQ(StartPendingWrite(*port, op, chunk), chunk.size());
  pty.CloseMaster();
  std::uint32_t n = 0;
  EXPECT_FALSE(port->GetResult(op.record, &n, true));
  EXPECT_EQ(LastError(), platform::kErrorPortClosed);
}

TEST_F(PortOnPty, ClosingThePortAbortsWhatIsPending) {
  std::uint8_t buffer[64];
  Operation read;
  Operation wait;
  std::uint32_t mask = 0;
  StartPendingRead(read, buffer, sizeof buffer);
  ASSERT_TRUE(port->SetEventMask(platform::kEventError));
  ASSERT_FALSE(port->WaitLineEvent(wait.record, &mask));
  // The records outlive the port, so their status is read directly; no port is left for GetResult.
  port.reset();
  EXPECT_TRUE(read.event->IsSet());
  EXPECT_TRUE(wait.event->IsSet());
  EXPECT_EQ(read.record.status, platform::kErrorAborted);
  EXPECT_EQ(wait.record.status, platform::kErrorAborted);
}

TEST_F(PortOnPty, ZeroByteWriteCompletesAtOnce) {
  Operation op;
  // Starting at 7 shows the call sets n to 0.
  std::uint32_t n = 7;
  const std::uint8_t unused = 0;
  EXPECT_TRUE(port->Write(op.record, &unused, 0, &n));
  EXPECT_EQ(n, 0u);
  EXPECT_TRUE(port->GetResult(op.record, &n, false));
}

}  // namespace
}  // namespace testbench
