#pragma once
// Posting to the owner's thread: the link's threads post messages to a notification window, and the thread that
// made the window hands each one, in order, to the window's procedure. Posting never waits. A message that
// cannot be delivered (the window is gone) is dropped and its block freed.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/Block.h"

namespace platform {

struct Message {
  std::uint32_t message = 0;
  std::uint32_t wParam = 0;
  Block block;
};

using WindowProc = std::function<void(Message&)>;

class NotifyWindow {
 public:
  virtual ~NotifyWindow() = default;
  // Queues the message for the window's thread; false when refused (window destroyed).
  virtual bool Post(Message message) = 0;
};

// The owner thread's side: makes notification windows whose messages that thread dispatches.
class NotifyWindowHost {
 public:
  virtual ~NotifyWindowHost() = default;
  // Made on the owner's thread; `proc` runs there for every message posted to the window. Destroying the
  // returned window drops its undelivered messages; later posts are refused.
  virtual std::shared_ptr<NotifyWindow> CreateNotifyWindow(WindowProc proc) = 0;
};

// A message loop without any toolkit, for tests and tools: the owner's thread calls Dispatch* to run procs.
class PlainMessageLoop final : public NotifyWindowHost {
 public:
  PlainMessageLoop();
  ~PlainMessageLoop() override;

  std::shared_ptr<NotifyWindow> CreateNotifyWindow(WindowProc proc) override;

  // Runs every message queued now; returns how many were handed to a proc.
  std::size_t DispatchPending();
  // Waits up to timeoutMs for at least one message, then dispatches what is queued. Returns how many ran.
  std::size_t WaitAndDispatch(std::uint32_t timeoutMs);
  // Dispatches until `done()` holds or timeoutMs passes; returns done().
  bool DispatchUntil(const std::function<bool()>& done, std::uint32_t timeoutMs);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace platform
