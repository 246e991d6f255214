#pragma once
// TReadThread: keeps one read and one line-error wait outstanding on the port and posts what they bring to the
// component's notification window as WM_COMMDATA; a port failure posts WM_COMMHANGUP and ends the thread.
#include <cstdint>

#include "Comm32/LinkThread.h"
#include "platform/Block.h"
#include "platform/ErrorCodes.h"

class TReadThread final : public TLinkThread {
 public:
  static constexpr std::uint32_t kInputBufferSize = 2048;
  static constexpr std::size_t kLineErrorBlockSize = 256;

  TReadThread();  // made suspended
  ~TReadThread() override;

  void Execute();
  bool SetupReadEvent(platform::IoRecord& record, std::uint8_t* buffer, std::uint32_t size, std::uint32_t& count);
  bool HandleReadEvent(platform::IoRecord& record, std::uint8_t* buffer, std::uint32_t& count);
  bool DeliverReadData(const std::uint8_t* bytes, std::uint32_t count);
  bool SetupCommEvent(platform::IoRecord& record, std::uint32_t& eventMask);
  bool HandleCommEvent(platform::IoRecord* record, std::uint32_t& eventMask, bool retrieve);
  bool PostReceivedData(platform::Block block, std::uint32_t count);

 private:
  struct Records;
  // The start steps; false when one failed (it has logged and asked for a hang-up).
  bool Arm(Records& records);
  // Waits and handles completions until the stop event or a failure.
  void ServeCompletions(Records& records);
  // Ends what is still outstanding on the records, so they may go.
  void Disarm(Records& records);
  // Logs `prefix` with `code` after a hang-up request: the order the loop reports its failures in.
  void HangUpAndLog(platform::ErrorCode code, const char* prefix);
};
