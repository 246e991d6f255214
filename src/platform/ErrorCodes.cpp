#include "platform/ErrorCodes.h"

#include <cerrno>

namespace platform {
namespace {

thread_local ErrorCode lastError = kErrorSuccess;

}  // namespace

ErrorCode LastError() noexcept { return lastError; }

void SetLastError(ErrorCode code) noexcept { lastError = code; }

ErrorCode FromErrno(int err) noexcept {
  switch (err) {
    case EIO:
    case ENXIO:
    case ENODEV:
      return kErrorPortClosed;
    default:
      // A negative value is no errno; report it as a failure rather than let it pass for success or wrap.
      return err < 0 ? static_cast<ErrorCode>(EINVAL) : static_cast<ErrorCode>(err);
  }
}

const char* LayerErrorText(ErrorCode code) noexcept {
  switch (code) {
    case kErrorPortClosed:
      return "The port was closed underneath: the device went away.";
    case kErrorAborted:
      return "The operation was aborted by a purge or by closing the port.";
    case kErrorIncomplete:
      return "The operation has not completed yet.";
    case kErrorPending:
      return "The operation is under way and completes later.";
    default:
      return nullptr;
  }
}

}  // namespace platform
