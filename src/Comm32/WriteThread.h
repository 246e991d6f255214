#pragma once
// TWriteThread: takes write requests from its own queue, one at a time in order, and writes them to the port.
#include <cstdint>
#include <optional>

#include "Comm32/LinkThread.h"
#include "platform/RequestQueue.h"

class TWriteThread final : public TLinkThread {
 public:
  // How long one write may take before the thread gives up on the port.
  static constexpr std::uint32_t kWriteTimeoutMs = 100;

  TWriteThread();   // made suspended; its queue takes posts from this moment on
  ~TWriteThread() override;

  // Posts go here; after the thread has ended they are refused.
  platform::RequestQueue& Queue() { return FQueue; }

  void Execute();
  bool HandleWriteRequest(platform::IoRecord& record, const std::uint8_t* buffer, std::uint32_t count);

 private:
  // Takes and writes requests until the thread has to end; a request whose write failed is handed back so
  // that its block outlives the purge that aborts the write.
  std::optional<platform::Request> ServeRequests(platform::IoRecord& record);
  // Waits for a write that was started and not finished; the record may only go once it has ended.
  void AwaitAbortedWrite(platform::IoRecord& record);

  platform::RequestQueue FQueue;
  bool FWriteUnderWay = false;  // touched by the writer thread only
};
