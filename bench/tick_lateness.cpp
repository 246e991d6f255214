// Tick lateness (now minus deadline) of the tick timer at a 1 ms period, against a bare clock_nanosleep loop
// with the same thread settings, measured in alternating one-second slices so both see the same machine load.
// Usage: tick_lateness [seconds per side, default 10]
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/TickTimer.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPeriod = std::chrono::milliseconds(1);
constexpr auto kSlice = std::chrono::seconds(1);
constexpr int kTimerRealtimePriority = 50;  // what the tick timer asks for on its own thread

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

timespec ToTimespec(Clock::time_point t) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

// The reference: what a program gets by sleeping to absolute deadlines itself, with the timer's thread settings.
void ReferenceSlice(std::vector<double>& lateness) {
  std::thread([&lateness] {
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    sched_param param{};
    param.sched_priority = kTimerRealtimePriority;
    ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &param);
    const auto end = Clock::now() + kSlice;
    auto deadline = Clock::now() + kPeriod;
    while (deadline < end) {
      const timespec when = ToTimespec(deadline);
      while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &when, nullptr) != 0) {
      }
      const auto now = Clock::now();
      lateness.push_back(Micros(now - deadline));
      do {
        deadline += kPeriod;  // deadlines passed while late are skipped, as the tick timer does
      } while (deadline <= now);
    }
  }).join();
}

bool TimerSlice(std::vector<double>& lateness) {
  const std::uint32_t id = platform::StartTickTimer(1, [&lateness] {
    lateness.push_back(Micros(Clock::now() - platform::CurrentTickDeadline()));
  });
  if (id == 0) return false;
  std::this_thread::sleep_for(kSlice);
  platform::KillTickTimer(id);
  return true;
}

double Percentile(std::vector<double>& values, double p) {
  if (values.empty()) return 0.0;
  const auto index = static_cast<std::size_t>(p / 100.0 * static_cast<double>(values.size() - 1));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(index), values.end());
  return values[index];
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  std::vector<double> timer;
  std::vector<double> reference;
  // Reserved up front so the callback never allocates while it is being measured.
  timer.reserve(static_cast<std::size_t>(seconds) * 1100);
  reference.reserve(static_cast<std::size_t>(seconds) * 1100);
  for (int i = 0; i < seconds; ++i) {
    ReferenceSlice(reference);
    if (!TimerSlice(timer)) {
      std::fprintf(stderr, "the tick timer could not be started\n");
      return 1;
    }
  }
  std::printf("samples: %zu ticks (reference clock_nanosleep loop %zu)\n", timer.size(), reference.size());
  for (const auto& [name, p] : {std::pair{"p50", 50.0}, std::pair{"p99", 99.0}, std::pair{"p99.9", 99.9}}) {
    const double value = Percentile(timer, p);
    const double ref = Percentile(reference, p);
    std::printf("tick lateness %s: %.1f us (reference clock_nanosleep loop %.1f us, ratio %.2f)\n", name, value, ref,
                ref > 0.0 ? value / ref : 0.0);
  }
  return 0;
}
