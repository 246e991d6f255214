#pragma once
// TWriteThread: takes write requests from its own queue, one at a time in order, and writes them to the port.
#include <cstdint>

#include "Comm32/LinkThread.h"
#include "platform/RequestQueue.h"

class TWriteThread final : public TLinkThread {
 public:
  TWriteThread();   // made suspended; its queue takes posts from this moment on
  ~TWriteThread() override;

  // Posts go here; after the thread has ended they are refused.
  platform::RequestQueue& Queue() { return FQueue; }

  void Execute();
  bool HandleWriteRequest(platform::IoRecord& record, const std::uint8_t* buffer, std::uint32_t count);

 private:
  platform::RequestQueue FQueue;
};
