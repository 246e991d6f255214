#include "Comm32/WriteThread.h"

#include <algorithm>
#include <array>
#include <string>

#include "Comm32/CommMessages.h"
#include "Comm32/CommsLog.h"
#include "platform/ErrorCodes.h"

namespace {

// The stop event is looked at without waiting: a wait here would cap the writer at one request per wait.
bool StopRequested(platform::Event& closeEvent) {
  return platform::WaitForOne(closeEvent, 0) != platform::kWaitTimeout;
}

}  // namespace

TWriteThread::TWriteThread() : TLinkThread([this] { Execute(); }) {}

TWriteThread::~TWriteThread() { WaitForEnd(); }

void TWriteThread::Execute() {
  platform::IoRecord record{};
  std::optional<platform::Request> failedRequest;
  std::unique_ptr<platform::Event> writeEvent = platform::Event::Create(true);
  if (!writeEvent) {
    LogLastError(platform::LastError(), "Unable to CreateEvent: ");
    PostHangupRequest();
  } else {
    record.event = writeEvent.get();
    failedRequest = ServeRequests(record);
  }

  LogMessage("Write thread shutting down");
  FCommFile->Purge(platform::kPurgeTxAbort | platform::kPurgeTxClear);
  AwaitAbortedWrite(record);
  failedRequest.reset();
  // Later posts are refused, and whatever is still queued is released with the queue's blocks.
  FQueue.Close();
}

std::optional<platform::Request> TWriteThread::ServeRequests(platform::IoRecord& record) {
  for (;;) {
    std::optional<platform::Request> request = FQueue.TryTake();
    if (!request) {
      const std::uint32_t result = FQueue.WaitForStopOrRequest(*FCloseEvent);
      if (result == platform::kWaitObject0) return std::nullopt;
      if (result == platform::kWaitObject0 + 1) continue;
      if (result == platform::kWaitFailed) {
        LogLastError(platform::LastError(), "Write WAIT_FAILED: ");
      } else {
        LogMessage("Unexpected Wait return value " + std::to_string(result));
      }
      PostHangupRequest();
      return std::nullopt;
    }
    // A request taken while the link stops is dropped unwritten; its block goes with it.
    if (StopRequested(*FCloseEvent)) return std::nullopt;
    if (request->message != WM_COMMWRITE) {
      LogMessage("Unexpected message posted to Write thread: " + std::to_string(request->message));
      continue;
    }
    LogMessage("Writing to comm port");
    // A count beyond the block would read past it; only the block's own bytes are ever written.
    const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(request->wParam, request->block.size()));
    if (!HandleWriteRequest(record, request->block.data(), count)) return request;
  }
}

bool TWriteThread::HandleWriteRequest(platform::IoRecord& record, const std::uint8_t* buffer, std::uint32_t count) {
  const std::array<platform::Event*, 2> handles{FCloseEvent, record.event};
  std::uint32_t offset = 0;
  std::uint32_t remaining = count;
  do {
    std::uint32_t written = 0;
    if (!FCommFile->Write(record, buffer + offset, remaining, &written)) {
      const platform::ErrorCode code = platform::LastError();
      if (code == platform::kErrorPortClosed) {
        LogMessage(kPortClosedUnderneathText);
        return false;
      }
      if (code != platform::kErrorPending) {
        LogLastError(code, "Error to writing to CommFile");
        LogMessage("Closing TAPI");
        PostHangupRequest();
        return false;
      }
      FWriteUnderWay = true;
      const std::uint32_t result = platform::WaitForAny(handles, kWriteTimeoutMs);
      if (result == platform::kWaitObject0) return false;
      if (result == platform::kWaitFailed) {
        LogLastError(platform::LastError(), "Write WAIT_FAILED: ");
        PostHangupRequest();
        return false;
      }
      if (result != platform::kWaitObject0 + 1) {
        LogMessage("Unexpected Wait return value " + std::to_string(result));
        PostHangupRequest();
        return false;
      }
      const bool finished = FCommFile->GetResult(record, &written, true);
      FWriteUnderWay = false;
      if (!finished) {
        const platform::ErrorCode waitCode = platform::LastError();
        if (waitCode == platform::kErrorPortClosed) {
          LogMessage(kPortClosedUnderneathText);
          return false;
        }
        LogLastError(waitCode, "Error writing to CommFile while waiting");
        LogMessage("Closing TAPI");
        PostHangupRequest();
        return false;
      }
    }
    // A port that reports more than it was given must not send us past the buffer.
    written = std::min(written, remaining);
    remaining -= written;
    offset += written;
    // A short write continues from where it stopped; between its parts the link may have been stopped.
    if (remaining != 0 && StopRequested(*FCloseEvent)) return false;
  } while (remaining != 0);
  return true;
}

void TWriteThread::AwaitAbortedWrite(platform::IoRecord& record) {
  if (!FWriteUnderWay) return;
  std::uint32_t ignored = 0;
  FCommFile->GetResult(record, &ignored, true);
  FWriteUnderWay = false;
}
