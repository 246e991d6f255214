#include "Comm32/Misc.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>

#include "platform/DebugOutput.h"
#include "platform/ErrorCodes.h"

namespace {

std::atomic<int> failuresToInject{0};

bool InjectedOutOfMemory() {
  int left = failuresToInject.load();
  while (left > 0) {
    if (failuresToInject.compare_exchange_weak(left, left - 1)) return true;
  }
  return false;
}

// strerrordesc_np returns a static text and keeps no per-thread state, unlike strerror.
const char* SystemText(std::uint32_t code) {
  if (const char* layerText = platform::LayerErrorText(code)) return layerText;
  if (code > static_cast<std::uint32_t>(INT32_MAX)) return nullptr;
  return strerrordesc_np(static_cast<int>(code));
}

std::string FallbackText(std::uint32_t code, std::uint32_t reason) {
  return "FormatMessage failed on error " + std::to_string(code) + " for the following reason: " +
         std::to_string(reason);
}

void ReportOutOfMemory() noexcept {
  try {
    platform::DebugOutput("Out of memory trying to FormatLastError");
  } catch (...) {
    // Nothing is left to report with.
  }
}

}  // namespace

std::optional<std::string> FormatLastError(std::uint32_t code) {
  try {
    if (InjectedOutOfMemory()) throw std::bad_alloc();
    if (const char* text = SystemText(code)) return std::string(text);
    // The lookup has no text for this code: the reason is an invalid argument.
    return FallbackText(code, EINVAL);
  } catch (const std::bad_alloc&) {
    ReportOutOfMemory();
    return std::nullopt;
  }
}

namespace comm32::testing {

void FailFormatLastError(int count) { failuresToInject.store(count); }

}  // namespace comm32::testing
