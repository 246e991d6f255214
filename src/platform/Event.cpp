#include "platform/Event.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/ErrorCodes.h"
#include "platform/InjectedFault.h"

namespace platform {
namespace {

// One waiting call. It registers with every event it waits on, so a Set on any of them wakes it.
struct Waiter {
  std::mutex mutex;
  std::condition_variable wake;
  bool woken = false;

  void Wake() {
    std::lock_guard lock(mutex);
    woken = true;
    wake.notify_one();
  }
};

class LinuxEvent final : public Event {
 public:
  explicit LinuxEvent(bool initiallySet) : set_(initiallySet) {}

  void Set() override {
    // Lock order is always event, then waiter; a waiter never takes an event's lock while holding its own.
    std::lock_guard lock(mutex_);
    set_ = true;
    for (Waiter* waiter : waiters_) waiter->Wake();
  }

  void Reset() override {
    std::lock_guard lock(mutex_);
    set_ = false;
  }

  bool IsSet() const override {
    std::lock_guard lock(mutex_);
    return set_;
  }

  void Register(Waiter& waiter) {
    std::lock_guard lock(mutex_);
    waiters_.push_back(&waiter);
  }

  void Unregister(Waiter& waiter) {
    std::lock_guard lock(mutex_);
    waiters_.erase(std::remove(waiters_.begin(), waiters_.end(), &waiter), waiters_.end());
  }

 private:
  mutable std::mutex mutex_;
  bool set_;
  std::vector<Waiter*> waiters_;
};

InjectedFault& EventCreationFault() {
  static InjectedFault fault;
  return fault;
}

std::optional<std::uint32_t> LowestSet(std::span<Event* const> events) {
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i]->IsSet()) return kWaitObject0 + static_cast<std::uint32_t>(i);
  }
  return std::nullopt;
}

// Keeps a waiter registered with every event for the length of one wait.
class Registration {
 public:
  Registration(std::span<Event* const> events, Waiter& waiter) : events_(events), waiter_(waiter) {
    for (Event* event : events_) static_cast<LinuxEvent*>(event)->Register(waiter_);
  }
  ~Registration() {
    for (Event* event : events_) static_cast<LinuxEvent*>(event)->Unregister(waiter_);
  }
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;

 private:
  std::span<Event* const> events_;
  Waiter& waiter_;
};

std::uint32_t WaitRegistered(std::span<Event* const> events, std::uint32_t timeoutMs) {
  Waiter waiter;
  Registration registration(events, waiter);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Registered first, looked second: a Set between the two still finds this waiter.
    if (auto index = LowestSet(events)) return *index;
    std::unique_lock lock(waiter.mutex);
    if (timeoutMs == kInfinite) {
      waiter.wake.wait(lock, [&] { return waiter.woken; });
    } else if (!waiter.wake.wait_until(lock, deadline, [&] { return waiter.woken; })) {
      lock.unlock();
      // A Set that raced with the deadline still counts.
      if (auto index = LowestSet(events)) return *index;
      return kWaitTimeout;
    }
    waiter.woken = false;
  }
}

}  // namespace

std::unique_ptr<Event> Event::Create(bool initiallySet) {
  if (EventCreationFault().Take()) {
    SetLastError(FromErrno(ENOMEM));
    return nullptr;
  }
  return std::make_unique<LinuxEvent>(initiallySet);
}

std::unique_ptr<Event> CreateLayerEvent(bool initiallySet) { return std::make_unique<LinuxEvent>(initiallySet); }

std::uint32_t WaitForAny(std::span<Event* const> events, std::uint32_t timeoutMs) {
  if (events.empty() || events.size() > kMaxWaitObjects ||
      std::any_of(events.begin(), events.end(),
                  [](Event* event) { return dynamic_cast<LinuxEvent*>(event) == nullptr; })) {
    SetLastError(FromErrno(EINVAL));
    return kWaitFailed;
  }
  if (auto index = LowestSet(events)) return *index;
  if (timeoutMs == 0) return kWaitTimeout;
  return WaitRegistered(events, timeoutMs);
}

std::uint32_t WaitForOne(Event& event, std::uint32_t timeoutMs) {
  Event* const events[] = {&event};
  return WaitForAny(events, timeoutMs);
}

namespace testing {

void FailEventCreation(int skip, int count) {
  EventCreationFault().Arm(skip, count);
}

}  // namespace testing
}  // namespace platform
