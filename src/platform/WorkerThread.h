#pragma once
// A thread object made suspended and started later, as the link's threads need: its start values are set
// before it runs, it gets a priority after it starts, and destroying it waits for its body to return.
// Nothing ever kills it; its body ends when its stop event is set.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace platform {

enum class ThreadPriority { Normal, AboveNormal, Highest };

class WorkerThread {
 public:
  explicit WorkerThread(std::function<void()> body);
  ~WorkerThread();  // waits until the body has returned
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Starts the body; false when the thread cannot be made (last error says why).
  bool Start();
  // Best effort: true when the system applied it, false (and nothing changes) where it is not allowed. On Linux a
  // step is one nice value below the one the thread started with (AboveNormal -1, Highest -2).
  bool SetPriority(ThreadPriority priority);
  // The priority the system reports for the running thread (Normal when it cannot tell).
  ThreadPriority Priority() const;
  // True when the body has returned within timeoutMs.
  bool WaitFor(std::uint32_t timeoutMs);
  bool Finished() const noexcept { return finished_.load(std::memory_order_acquire); }

 private:
  std::function<void()> body_;
  std::thread thread_;
  std::atomic<bool> finished_{false};
  std::atomic<int> tid_{0};
  struct Done;
  std::shared_ptr<Done> done_;
};

namespace testing {
// After `skip` more successful starts, the next `count` starts fail.
void FailThreadStart(int skip, int count);
}  // namespace testing

}  // namespace platform
