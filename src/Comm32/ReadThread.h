#pragma once
// TReadThread: keeps one read and one line-error wait outstanding on the port and posts what they bring to the
// component's notification window as WM_COMMDATA; a port failure posts WM_COMMHANGUP and ends the thread.
#include <cstdint>

#include "Comm32/LinkThread.h"
#include "platform/Block.h"

class TReadThread final : public TLinkThread {
 public:
  static constexpr std::uint32_t kInputBufferSize = 2048;

  TReadThread();  // made suspended
  ~TReadThread() override;

  void Execute();
  bool SetupReadEvent(platform::IoRecord& record, std::uint8_t* buffer, std::uint32_t size, std::uint32_t& count);
  bool HandleReadEvent(platform::IoRecord& record, std::uint8_t* buffer, std::uint32_t& count);
  bool DeliverReadData(const std::uint8_t* bytes, std::uint32_t count);
  bool SetupCommEvent(platform::IoRecord& record, std::uint32_t& eventMask);
  bool HandleCommEvent(platform::IoRecord* record, std::uint32_t& eventMask, bool retrieve);
  bool PostReceivedData(platform::Block block, std::uint32_t count);
};
