#pragma once
// Hands what each tick sent from the timer's thread to the window thread, in order. The tick only appends
// under a short lock; the window takes everything at once, once a frame.
#include <cstdint>
#include <mutex>
#include <vector>

struct SentTick {
  std::int32_t timeMs = 0;        // time of day of the TX point
  std::uint8_t byte = 0;          // the byte sent
  std::int32_t periodMs = 0;      // the period in force for this tick
  std::int32_t statusTimeMs = 0;  // time of day read again for the status line
};

class TickQueue {
 public:
  void Push(const SentTick& tick);
  // Moves every queued tick, oldest first, into `out` (which is cleared first).
  void TakeAll(std::vector<SentTick>& out);
  void Clear();

 private:
  std::mutex lock_;
  std::vector<SentTick> pending_;
};

// The one queue of the process; it outlives every tick timer.
inline TickQueue SentTicks;
