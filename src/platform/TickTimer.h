#pragma once
// A periodic tick on a thread of its own, at absolute monotonic deadlines so it never drifts.
// Calls of one timer never overlap. Killing a timer waits for a call under way (unless called from that call),
// and no call starts after the kill returns.
#include <chrono>
#include <cstdint>
#include <functional>

namespace platform {

using TickCallback = std::function<void()>;

// Starts a periodic timer; returns its identifier, 0 when refused (period 0, or no thread could be made).
std::uint32_t StartTickTimer(std::uint32_t periodMs, TickCallback callback);
// Stops it; false when the identifier names no running timer.
bool KillTickTimer(std::uint32_t id);

// Inside a tick call: the deadline that call is for (its lateness is now minus this). Elsewhere meaningless.
std::chrono::steady_clock::time_point CurrentTickDeadline();

}  // namespace platform
