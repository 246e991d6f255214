#pragma once
// Manual-reset events and waits on one or several of them.
//
// A set event stays set until reset; every waiter sees it. A wait on several returns the lowest index among
// the events that are set when it looks, so an earlier event always wins over a later one.
#include <cstdint>
#include <memory>
#include <span>

namespace platform {

inline constexpr std::uint32_t kWaitObject0 = 0;
inline constexpr std::uint32_t kWaitTimeout = 258;
inline constexpr std::uint32_t kWaitFailed = 0xFFFFFFFFu;
inline constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;
inline constexpr std::size_t kMaxWaitObjects = 64;

class Event {
 public:
  // nullptr when the event cannot be made (last error says why).
  static std::unique_ptr<Event> Create(bool initiallySet);

  virtual ~Event() = default;
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  virtual void Set() = 0;
  virtual void Reset() = 0;
  virtual bool IsSet() const = 0;

 protected:
  Event() = default;
};

// Waits until one of `events` is set or `timeoutMs` passes (kInfinite: no limit; 0: just look).
// Returns kWaitObject0 + index of the lowest set event, kWaitTimeout, or kWaitFailed (no events, more than
// kMaxWaitObjects, or an entry that is null or not made by Event::Create; last error says why).
std::uint32_t WaitForAny(std::span<Event* const> events, std::uint32_t timeoutMs);
// The same for one event.
std::uint32_t WaitForOne(Event& event, std::uint32_t timeoutMs);

// An event for the layer's own use (a request queue's). The creation fault below does not count it, so the faults
// that tests ask for land on the events the link itself creates.
std::unique_ptr<Event> CreateLayerEvent(bool initiallySet);

namespace testing {
// Makes event creation fail: after `skip` more successful creations, the next `count` fail (last error ENOMEM).
void FailEventCreation(int skip, int count);
}  // namespace testing

}  // namespace platform
