/*
 * Reads the serial port on a worker thread. Arm starts an overlapped read and a wait for line
 * errors. ServeCompletions then waits on the stop event and their two completion events, handles
 * each completion and starts that operation again. Received bytes and line-error texts both reach
 * the component as WM_COMMDATA blocks, while other failures end the loop with a WM_COMMHANGUP
 * request. On the way out, reception is purged and any operation still outstanding is waited out,
 * because its record and buffer are freed when Execute returns.
 */
#include "Comm32/ReadThread.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <span>
#include <string>

#include "Comm32/CommMessages.h"
#include "Comm32/CommsLog.h"
#include "platform/DebugOutput.h"

namespace {

// The stop event is looked at without waiting: a wait here would hold back every delivery by that long.
bool StopRequested(platform::Event& closeEvent) {
  // Any result other than a time-out counts as a stop request, whether the event is signalled or
  // the wait failed.
  return platform::WaitForOne(closeEvent, 0) != platform::kWaitTimeout;
}

// A failure of the port that the step itself reports; the port going away has its own line.
void LogPortFailure(platform::ErrorCode code, const char* prefix) {
  // The port-closed code gets the fixed line instead of the system's text for it.
  if (code == platform::kErrorPortClosed) {
    LogMessage(kPortClosedUnderneathText);
  } else {
    LogLastError(code, prefix);
  }
}

// "Comm Event: " + the error list + ", EvtMask = " + the error word: how a line error reaches the component,
// which tells it from data by its first ten characters.
std::string LineErrorText(std::uint32_t errorWord) {
  struct Item {
    bool present;
    const char* name;
  };
  // Present items are joined with " and ". A zero word gives the list "NULL Error", and any bit
  // outside 0x000E adds "EV_ERR Unknown EvtMask".
  const std::array<Item, 5> items{{
      {errorWord == 0, "NULL Error"},
      {(errorWord & platform::kLineFrame) != 0, "CE_FRAME"},
      {(errorWord & platform::kLineOverrun) != 0, "CE_OVERRUN"},
      {(errorWord & platform::kLineParity) != 0, "CE_RXPARITY"},
      {(errorWord & ~std::uint32_t{0x000E}) != 0, "EV_ERR Unknown EvtMask"},
  }};
  std::string list;
  for (const Item& item : items) {
    if (!item.present) continue;
    if (!list.empty()) list += " and ";
    list += item.name;
  }
  return "Comm Event: " + list + ", EvtMask = " + std::to_string(errorWord);
}

// Also sets the last error, so a caller that logs LastError after this failure reports ENOMEM.
void LogOutOfMemory() {
  platform::SetLastError(ENOMEM);
  LogLastError(ENOMEM, "LocalAlloc: ");
}

}  // namespace

// Everything one run of Execute owns; the records must outlive the operations started on them.
struct TReadThread::Records {
  platform::IoRecord read{};
  platform::IoRecord lineEvent{};
  std::unique_ptr<platform::Event> readEvent;
  std::unique_ptr<platform::Event> lineEventEvent;
  std::array<std::uint8_t, kInputBufferSize> input{};
  std::uint32_t count = 0;
  std::uint32_t eventMask = 0;
  // True while an operation is started and its completion not yet taken; Disarm waits out only
  // these.
  bool readOutstanding = false;
  bool lineEventOutstanding = false;
};

// The worker runs Execute, so the object must stay whole until it returns, which the destructor
// ensures.
TReadThread::TReadThread() : TLinkThread([this] { Execute(); }) {}

TReadThread::~TReadThread() { WaitForEnd(); }

void TReadThread::Execute() {
  auto records = std::make_unique<Records>();
  if (Arm(*records)) ServeCompletions(*records);
  LogMessage("Read thread shutting down");
  // Reached on every exit, failures included. The purge aborts a read still outstanding, so
  // Disarm's wait for it ends.
  FCommFile->Purge(platform::kPurgeRxAbort | platform::kPurgeRxClear);
  Disarm(*records);
}

bool TReadThread::Arm(Records& r) {
  // Each start failure logs the last error, asks for a hang-up and returns false; operations
  // already started stay outstanding for Disarm.
  auto failStart = [this](const char* prefix) {
    LogLastError(platform::LastError(), prefix);
    PostHangupRequest();
    return false;
  };
  r.readEvent = platform::Event::Create(true);
  if (!r.readEvent) return failStart("Unable to CreateEvent: ");
  r.lineEventEvent = platform::Event::Create(true);
  if (!r.lineEventEvent) return failStart("Unable to CreateEvent: ");
  r.read.event = r.readEvent.get();
  r.lineEvent.event = r.lineEventEvent.get();
  if (!FCommFile->SetEventMask(platform::kEventError)) return failStart("Unable to SetCommMask: ");
  r.lineEventOutstanding = SetupCommEvent(r.lineEvent, r.eventMask);
  if (!r.lineEventOutstanding) return failStart("Unable to SetupCommEvent1: ");
  // The line-event wait starts first, so a failed read leaves it outstanding, and Disarm clears
  // the mask to end it.
  r.readOutstanding = SetupReadEvent(r.read, r.input.data(), kInputBufferSize, r.count);
  if (!r.readOutstanding) return failStart("Unable to SetupReadEvent: ");
  return true;
}

void TReadThread::ServeCompletions(Records& r) {
  // Index 0 is the stop event, 1 the line-event wait and 2 the read; the branches below depend on
  // this order.
  const std::array<platform::Event*, 3> waitList{FCloseEvent, r.lineEventEvent.get(), r.readEvent.get()};
  for (;;) {
    const std::uint32_t result = platform::WaitForAny(waitList, platform::kInfinite);
    if (result == platform::kWaitObject0) {
      platform::DebugOutput("Time to Exit");
      return;
    }
    if (result == platform::kWaitObject0 + 1) {
      // Cleared before handling, so a failure here leaves Disarm nothing to wait for on this
      // record.
      r.lineEventOutstanding = false;
      if (!HandleCommEvent(&r.lineEvent, r.eventMask, true)) {
        HangUpAndLog(platform::LastError(), "Unable HandleCommEvent: ");
        return;
      }
      r.lineEventOutstanding = SetupCommEvent(r.lineEvent, r.eventMask);
      if (!r.lineEventOutstanding) {
        HangUpAndLog(platform::LastError(), "Unable to SetupCommEvent2: ");
        return;
      }
    } else if (result == platform::kWaitObject0 + 2) {
      r.readOutstanding = false;
      if (!HandleReadEvent(r.read, r.input.data(), r.count)) {
        HangUpAndLog(platform::LastError(), "Unable to HandleReadEvent: ");
        return;
      }
      // A false return from rearming, whether from a stop, a failed delivery or a port error, ends
      // the reader with a hang-up request.
      r.readOutstanding = SetupReadEvent(r.read, r.input.data(), kInputBufferSize, r.count);
      if (!r.readOutstanding) {
        PostHangupRequest();
        return;
      }
    } else {
      if (result == platform::kWaitFailed) {
        LogLastError(platform::LastError(), "Read WAIT_FAILED: ");
      } else {
        LogMessage("Unexpected Wait return value " + std::to_string(result));
      }
      PostHangupRequest();
      return;
    }
  }
}

// The code was read by the caller before this posts, and is logged after.
void TReadThread::HangUpAndLog(platform::ErrorCode code, const char* prefix) {
  PostHangupRequest();
  LogLastError(code, prefix);
}

void TReadThread::Disarm(Records& r) {
  std::uint32_t ignored = 0;
  // The purge has aborted the read; a line-event wait ends when the mask changes.
  if (r.lineEventOutstanding) {
    // An empty mask ends the pending line-event wait, and the waiting GetResult blocks until it
    // has.
    FCommFile->SetEventMask(0);
    FCommFile->GetResult(r.lineEvent, &ignored, true);
  }
  // Blocks until the aborted read is finished, so the buffer is not freed while the port may still
  // write to it.
  if (r.readOutstanding) FCommFile->GetResult(r.read, &ignored, true);
}

bool TReadThread::SetupReadEvent(platform::IoRecord& record, std::uint8_t* buffer, std::uint32_t size,
                                 std::uint32_t& count) {
  for (;;) {
    // Checked on each pass, so a run of reads that complete at once still stops.
    if (StopRequested(*FCloseEvent)) return false;
    // Completed at once: the bytes are delivered here and another read is started, until one stays
    // pending.
    if (FCommFile->Read(record, buffer, size, &count)) {
      LogMessage("Data waiting for ReadFile: ");
      if (!DeliverReadData(buffer, std::min(count, size))) return false;
      continue;
    }
    const platform::ErrorCode code = platform::LastError();
    if (code == platform::kErrorPending) {
      LogMessage("Waiting for data from comm connection.");
      return true;
    }
    LogPortFailure(code, "Unexpected ReadFile error: ");
    // A closed port posts no hang-up here; each caller posts one when this returns false.
    if (code != platform::kErrorPortClosed) PostHangupRequest();
    return false;
  }
}

bool TReadThread::HandleReadEvent(platform::IoRecord& record, std::uint8_t* buffer, std::uint32_t& count) {
  // Non-waiting: the read's event has fired, so this only collects its byte count.
  if (!FCommFile->GetResult(record, &count, false)) {
    const platform::ErrorCode code = platform::LastError();
    LogPortFailure(code, "Unexpected GetOverlappedResult Read Error: ");
    if (code != platform::kErrorPortClosed) PostHangupRequest();
    return false;
  }
  return DeliverReadData(buffer, std::min(count, kInputBufferSize));
}

bool TReadThread::DeliverReadData(const std::uint8_t* bytes, std::uint32_t count) {
  // A read that brought nothing means the line is gone; there is nothing to hand over.
  if (count == 0) return false;
  LogMessage("Got something from Comm port!!!");
  // The copy carries a zero byte after the bytes; WndProc reads a block only when it is longer
  // than count.
  std::optional<platform::Block> block = platform::Block::CopyWithTerminator(std::span(bytes, count));
  if (!block) {
    LogOutOfMemory();
    return false;
  }
  return PostReceivedData(std::move(*block), count);
}

bool TReadThread::SetupCommEvent(platform::IoRecord& record, std::uint32_t& eventMask) {
  for (;;) {
    if (StopRequested(*FCloseEvent)) return false;
    // A line error that came before the wait completes at once and is handled without retrieval,
    // as no pending result exists.
    if (FCommFile->WaitLineEvent(record, &eventMask)) {
      LogMessage("Event (Error) waiting before WaitCommEvent.");
      if (!HandleCommEvent(nullptr, eventMask, false)) return false;
      continue;
    }
    const platform::ErrorCode code = platform::LastError();
    if (code == platform::kErrorPending) {
      LogMessage("Waiting for a CommEvent (Error) to occur.");
      return true;
    }
    // Unlike the read, this posts no hang-up itself; its callers post one on a false return.
    LogPortFailure(code, "Unexpected WaitCommEvent error: ");
    return false;
  }
}

bool TReadThread::HandleCommEvent(platform::IoRecord* record, std::uint32_t& eventMask, bool retrieve) {
  std::optional<platform::Block> block = platform::Block::Allocate(kLineErrorBlockSize);
  if (!block) {
    LogOutOfMemory();
    return false;
  }
  if (retrieve && record != nullptr) {
    std::uint32_t unused = 0;
    if (!FCommFile->GetResult(*record, &unused, false)) {
      LogPortFailure(platform::LastError(), "Unexpected GetOverlappedResult for WaitCommEvent: ");
      return false;
    }
  }
  if ((eventMask & platform::kEventError) == 0) {
    LogMessage("Unexpected comm event " + std::to_string(eventMask));
    return false;
  }
  std::uint32_t errorWord = 0;
  if (!FCommFile->ClearErrors(&errorWord)) {
    LogPortFailure(platform::LastError(), "ClearCommError: ");
    return false;
  }
  const std::string text = LineErrorText(errorWord);
  // Copies the terminating zero as well, while the posted count leaves it out, so the block ends
  // in a zero byte like a data block.
  std::memcpy(block->data(), text.c_str(), text.size() + 1);
  // A line error that cannot be handed over is not worth ending the thread for.
  PostReceivedData(std::move(*block), static_cast<std::uint32_t>(text.size()));
  return true;
}

bool TReadThread::PostReceivedData(platform::Block block, std::uint32_t count) {
  // wParam carries the count and the message takes the block. Returns false when there is no
  // window or the post is refused.
  return FNotifyWindow && FNotifyWindow->Post(platform::Message{WM_COMMDATA, count, std::move(block)});
}
