/*
 * Reads the time of day through a replaceable function pointer, kept atomic so any thread can read
 * it while a test swaps it.
 */
#include "Unit1/TimeOfDay.h"

#include <atomic>
#include <ctime>

namespace {
std::atomic<TimeOfDaySource> g_source{&LocalTimeOfDayMs};
}

std::int32_t LocalTimeOfDayMs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  // % 60 turns a leap second's 60 into 0, keeping 23:59:60.999 below 86 400 000.
  return static_cast<std::int32_t>(local.tm_hour * 3'600'000 + local.tm_min * 60'000 + local.tm_sec % 60 * 1000 +
                                   now.tv_nsec / 1'000'000);
}

std::int32_t TimeOfDayMs() { return g_source.load(std::memory_order_acquire)(); }

void SetTimeOfDaySource(TimeOfDaySource source) {
  g_source.store(source ? source : &LocalTimeOfDayMs, std::memory_order_release);
}
