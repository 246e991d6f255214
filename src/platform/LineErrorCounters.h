#pragma once
// The driver's line-error counters and the error word their movement makes.
#include <cstdint>
#include <functional>

namespace platform {

struct LineErrorCounters {
  std::uint32_t frame = 0;
  std::uint32_t overrun = 0;
  std::uint32_t parity = 0;
  std::uint32_t brk = 0;
  std::uint32_t bufferOverrun = 0;
  bool operator==(const LineErrorCounters&) const = default;
};

// Fills the counters; false when the driver keeps none (ptys, some adapters).
using LineErrorCounterReader = std::function<bool(LineErrorCounters&)>;

// The kLine* bits of the counters that moved from `before` to `after`.
std::uint32_t ErrorWordBetween(const LineErrorCounters& before, const LineErrorCounters& after);

}  // namespace platform
