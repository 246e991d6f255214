/*
 * Runs one body on a std::thread, which first records its own kernel thread id and the nice value
 * it inherited so that priorities can later be set and read per thread. Start blocks until the new
 * thread has published that id in tid_, so SetPriority and Priority right after a successful Start
 * always find it. The body's end is marked in finished_ under the mutex of the shared Done record
 * and announced on its condition variable, which WaitFor waits on. A test hook makes chosen later
 * starts fail before any thread is made.
 */
#include "platform/WorkerThread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>

#include "platform/ErrorCodes.h"
#include "platform/InjectedFault.h"

namespace platform {
namespace {

// A function-local static, so one fault setting is shared by every WorkerThread in the process.
InjectedFault& ThreadStartFault() {
  static InjectedFault fault;
  return fault;
}

// The kernel's per-thread id; on Linux setpriority and getpriority with PRIO_PROCESS and this id
// act on this one thread.
int CurrentThreadId() { return static_cast<int>(::syscall(SYS_gettid)); }

// Steps above the nice value the thread started with (a lower nice value is a higher priority).
int StepsFor(ThreadPriority priority) {
  switch (priority) {
    case ThreadPriority::Highest:
      return 2;
    case ThreadPriority::AboveNormal:
      return 1;
    case ThreadPriority::Normal:
      break;
  }
  return 0;
}

bool ReadNice(int tid, int& nice) {
  // -1 is also a valid nice value, so only an errno set by the call marks failure.
  errno = 0;
  const int value = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  if (value == -1 && errno != 0) return false;
  nice = value;
  return true;
}

}  // namespace

struct WorkerThread::Done {
  std::mutex mutex;
  std::condition_variable finished;
  int baseNice = 0;  // the nice value the thread inherited; Normal means this one
};

WorkerThread::WorkerThread(std::function<void()> body) : body_(std::move(body)), done_(std::make_shared<Done>()) {}

WorkerThread::~WorkerThread() {
  if (thread_.joinable()) thread_.join();
}

bool WorkerThread::Start() {
  // A started thread, or one whose body already returned, is never started again: finished_ is
  // never reset.
  if (thread_.joinable() || finished_.load()) {
    SetLastError(FromErrno(EINVAL));
    return false;
  }
  if (ThreadStartFault().Take()) {
    SetLastError(FromErrno(EAGAIN));
    return false;
  }
  try {
    thread_ = std::thread([this] {
      const int tid = CurrentThreadId();
      int nice = 0;
      // When the read fails, baseNice stays 0 and priorities are counted from nice 0.
      if (ReadNice(tid, nice)) done_->baseNice = nice;
      tid_.store(tid, std::memory_order_release);
      tid_.notify_all();
      body_();
      {
        std::lock_guard lock(done_->mutex);
        // Set under the mutex so that WaitFor, between its predicate check and its wait, cannot
        // miss the notify that follows.
        finished_.store(true, std::memory_order_release);
      }
      done_->finished.notify_all();
    });
  } catch (const std::system_error& error) {
    // The code of the system_error thrown by std::thread is passed on as an errno value.
    SetLastError(FromErrno(error.code().value()));
    return false;
  }
  // The priority calls that follow a start need the thread's id, which only the thread can tell.
  tid_.wait(0, std::memory_order_acquire);
  return true;
}

bool WorkerThread::SetPriority(ThreadPriority priority) {
  const int tid = tid_.load(std::memory_order_acquire);
  if (tid == 0 || Finished()) {
    SetLastError(FromErrno(ESRCH));
    return false;
  }
  // Example: base nice 5 and AboveNormal give nice 4; Normal goes back to the base value 5.
  const int nice = done_->baseNice - StepsFor(priority);
  if (::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) != 0) {
    SetLastError(FromErrno(errno));
    return false;
  }
  return true;
}

ThreadPriority WorkerThread::Priority() const {
  const int tid = tid_.load(std::memory_order_acquire);
  int nice = 0;
  if (tid == 0 || Finished() || !ReadNice(tid, nice)) return ThreadPriority::Normal;
  // Example: base 0 and current nice -3 give 3 steps, reported as Highest; a nice above the base
  // gives negative steps and Normal.
  const int steps = done_->baseNice - nice;
  if (steps >= 2) return ThreadPriority::Highest;
  if (steps == 1) return ThreadPriority::AboveNormal;
  return ThreadPriority::Normal;
}

bool WorkerThread::WaitFor(std::uint32_t timeoutMs) {
  std::unique_lock lock(done_->mutex);
  // Returns at once when the body has already finished; with timeout 0 it only checks.
  return done_->finished.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return Finished(); });
}

namespace testing {

void FailThreadStart(int skip, int count) {
  ThreadStartFault().Arm(skip, count);
}

}  // namespace testing
}  // namespace platform
