#pragma once
// Error codes of the platform layer and the calling thread's last error.
//
// Every layer call that can fail returns a success flag and leaves its reason in the calling thread's last
// error, so the link's threads can read the code right after the failing call. Codes are errno values, except
// the two that the link's threads act on, which keep the numbers the link has always used for them.
#include <cstdint>

namespace platform {

using ErrorCode = std::uint32_t;

inline constexpr ErrorCode kErrorSuccess = 0;
// The device behind an open port went away (unplugged, other side of a pty closed, driver closed it).
inline constexpr ErrorCode kErrorPortClosed = 6;
// An operation was started and completes later; its record's event is set then.
inline constexpr ErrorCode kErrorPending = 997;
// A result was fetched without waiting while the operation was still under way.
inline constexpr ErrorCode kErrorIncomplete = 996;
// A pending operation was ended by a purge or by closing the port.
inline constexpr ErrorCode kErrorAborted = 995;

ErrorCode LastError() noexcept;
void SetLastError(ErrorCode code) noexcept;

// Maps an errno value to a layer code: device-gone errno values (EIO, ENXIO, ENODEV) become kErrorPortClosed.
ErrorCode FromErrno(int err) noexcept;

// The text for a layer code; nullptr when the code is not one of the layer's own (the caller then asks errno).
const char* LayerErrorText(ErrorCode code) noexcept;

}  // namespace platform
