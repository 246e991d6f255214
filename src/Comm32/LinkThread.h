#pragma once
// What the reader and the writer share: the three start values the component copies in while the thread is
// still suspended, and the thread object that runs the body. Neither thread owns the three values.
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/Event.h"
#include "platform/NotifyWindow.h"
#include "platform/SerialPort.h"
#include "platform/WorkerThread.h"

// Logged by both threads when the port went away underneath them.
inline constexpr const char* kPortClosedUnderneathText =
    "ERROR_INVALID_HANDLE, Likely that the Service Provider has closed the port.";

class TLinkThread {
 public:
  TLinkThread(const TLinkThread&) = delete;
  TLinkThread& operator=(const TLinkThread&) = delete;
  virtual ~TLinkThread() = default;  // derived classes wait for their body in their own destructors

  // Start values, set before Start and never changed afterwards.
  platform::SerialPort* FCommFile = nullptr;
  platform::Event* FCloseEvent = nullptr;
  std::shared_ptr<platform::NotifyWindow> FNotifyWindow;

  // False when the thread cannot be made (last error says why).
  bool Start() {
    FStarted = FThread.Start();
    return FStarted;
  }
  bool SetPriority(platform::ThreadPriority p) { return FThread.SetPriority(p); }
  platform::ThreadPriority Priority() const { return FThread.Priority(); }
  bool WaitFor(std::uint32_t timeoutMs) { return FThread.WaitFor(timeoutMs); }
  bool Finished() const { return FThread.Finished(); }

 protected:
  explicit TLinkThread(std::function<void()> body) : FThread(std::move(body)) {}
  // Posts WM_COMMHANGUP (0, 0) to the notification window; the outcome is not used.
  void PostHangupRequest();
  // Derived destructors call this first, so the body never runs on a half-destroyed object. A thread whose
  // start failed has no body to wait for.
  void WaitForEnd() {
    if (FStarted) FThread.WaitFor(platform::kInfinite);
  }

 private:
  platform::WorkerThread FThread;
  bool FStarted = false;  // touched by the owner's thread only
};
