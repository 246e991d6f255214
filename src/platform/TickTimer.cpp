#include "platform/TickTimer.h"

#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/ErrorCodes.h"

namespace platform {
namespace {

constexpr std::int64_t kNanosPerMs = 1'000'000;
constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
// Above ordinary threads, below the kernel's own real-time helpers.
constexpr int kTimerRealtimePriority = 50;

thread_local std::chrono::steady_clock::time_point currentDeadline{};

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) noexcept : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const noexcept { return fd_; }
  bool valid() const noexcept { return fd_ >= 0; }

 private:
  int fd_;
};

timespec ToTimespec(std::int64_t nanos) {
  return timespec{static_cast<time_t>(nanos / kNanosPerSecond), static_cast<long>(nanos % kNanosPerSecond)};
}

std::int64_t MonotonicNow() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * kNanosPerSecond + now.tv_nsec;
}

// A tight tick needs the kernel to wake the thread at the deadline, not up to 50 us after it, and to run it
// before ordinary work. Both are best effort: an unprivileged process keeps normal scheduling.
void TuneTimerThread() {
  ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  sched_param param{};
  param.sched_priority = kTimerRealtimePriority;
  ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &param);
}

// One running timer: a thread that sleeps in a read of a timerfd armed with absolute deadlines. A kill re-arms
// that timerfd to a deadline already passed, so the read returns at once: the sleep stays a single system call,
// and a kill never waits for the next deadline.
class TickTimer {
 public:
  TickTimer(std::uint32_t periodMs, TickCallback callback)
      : periodNanos_(static_cast<std::int64_t>(periodMs) * kNanosPerMs),
        callback_(std::move(callback)),
        timer_(::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC)) {}

  ~TickTimer() {
    // Only reached with a live thread object when its loop ended on its own and nobody killed the timer.
    if (thread_.joinable()) {
      if (std::this_thread::get_id() == thread_.get_id()) {
        thread_.detach();
      } else {
        thread_.join();
      }
    }
  }

  TickTimer(const TickTimer&) = delete;
  TickTimer& operator=(const TickTimer&) = delete;

  // Arms the deadlines and starts the thread; false with the last error set when either cannot be had.
  bool Start(const std::shared_ptr<TickTimer>& self) {
    if (!timer_.valid()) return Fail(errno);
    firstDeadline_ = MonotonicNow() + periodNanos_;
    const itimerspec schedule{ToTimespec(periodNanos_), ToTimespec(firstDeadline_)};
    if (::timerfd_settime(timer_.get(), TFD_TIMER_ABSTIME, &schedule, nullptr) != 0) return Fail(errno);
    try {
      // The thread holds its own reference: a kill from inside a call leaves it to end by itself.
      thread_ = std::thread([self] { self->Run(); });
    } catch (const std::system_error& error) {
      return Fail(error.code().value());
    }
    return true;
  }

  void Kill() {
    stopping_.store(true, std::memory_order_release);
    const itimerspec wakeNow{timespec{0, 0}, timespec{0, 1}};
    ::timerfd_settime(timer_.get(), TFD_TIMER_ABSTIME, &wakeNow, nullptr);
    if (std::this_thread::get_id() == thread_.get_id()) {
      // Called from this timer's own call: it returns to the loop, which sees the stop and ends.
      thread_.detach();
    } else if (thread_.joinable()) {
      thread_.join();
    }
  }

 private:
  static bool Fail(int err) {
    SetLastError(FromErrno(err));
    return false;
  }

  void Run() {
    TuneTimerThread();
    std::int64_t ticks = 0;  // deadlines passed so far, late ones included
    while (!stopping_.load(std::memory_order_acquire)) {
      std::uint64_t expirations = 0;
      const ssize_t got = ::read(timer_.get(), &expirations, sizeof expirations);
      if (stopping_.load(std::memory_order_acquire)) return;
      if (got != sizeof expirations) {
        if (got < 0 && errno == EINTR) continue;
        return;
      }
      // Deadlines that passed while a call ran are not made up for: one call per wake keeps the pace even.
      ticks += static_cast<std::int64_t>(expirations);
      currentDeadline = std::chrono::steady_clock::time_point(
          std::chrono::nanoseconds(firstDeadline_ + (ticks - 1) * periodNanos_));
      callback_();
    }
  }

  const std::int64_t periodNanos_;
  const TickCallback callback_;
  FileDescriptor timer_;
  std::int64_t firstDeadline_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

struct Registry {
  std::mutex mutex;
  std::map<std::uint32_t, std::shared_ptr<TickTimer>> timers;
  std::uint32_t lastId = 0;

  std::uint32_t NextFreeId() {
    do {
      ++lastId;
    } while (lastId == 0 || timers.count(lastId) != 0);
    return lastId;
  }
};

Registry& Timers() {
  static Registry registry;
  return registry;
}

}  // namespace

std::uint32_t StartTickTimer(std::uint32_t periodMs, TickCallback callback) {
  if (periodMs == 0 || !callback) {
    SetLastError(FromErrno(EINVAL));
    return 0;
  }
  auto timer = std::make_shared<TickTimer>(periodMs, std::move(callback));
  Registry& registry = Timers();
  std::lock_guard lock(registry.mutex);
  if (!timer->Start(timer)) return 0;
  const std::uint32_t id = registry.NextFreeId();
  registry.timers.emplace(id, std::move(timer));
  return id;
}

bool KillTickTimer(std::uint32_t id) {
  std::shared_ptr<TickTimer> timer;
  {
    Registry& registry = Timers();
    std::lock_guard lock(registry.mutex);
    auto found = registry.timers.find(id);
    if (found == registry.timers.end()) return false;
    timer = std::move(found->second);
    registry.timers.erase(found);
  }
  // Outside the registry's lock: a call under way may itself start or kill timers.
  timer->Kill();
  return true;
}

std::chrono::steady_clock::time_point CurrentTickDeadline() { return currentDeadline; }

}  // namespace platform
