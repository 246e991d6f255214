/*
 * Emulates overlapped serial I/O. Callers start a read, write or line-event wait that either
 * finishes at once or is parked in read_, write_ or wait_, and the thread started by Start
 * finishes it later. All state sits under mutex_, and Run releases the mutex only around ppoll,
 * which watches the wake_ eventfd and, while something is pending, the port. Each start that parks
 * an operation calls Wake so the thread rebuilds its poll set. Complete fills the record, sets its
 * event and notifies completed_ for GetResult, while MarkGone and the destructor end parked work
 * with kErrorPortClosed or kErrorAborted.
 */
#include "platform/SerialIoService.h"

#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/ErrorCodes.h"

namespace platform {
namespace {

// A read interval of this value makes a read return at once with whatever was there, even nothing.
constexpr std::uint32_t kReadReturnAtOnce = 0xFFFFFFFFu;
// Line errors cannot be polled for, so the counters are looked at this often while a wait is pending.
constexpr std::chrono::milliseconds kLineErrorPollPeriod{20};
// Before a read's quiet deadline the thread sleeps all but this last stretch, then loops on
// zero-timeout polls.
constexpr std::chrono::microseconds kQuietDeadlineSpin{80};

// These errno values mean the device was removed or hung up, not a passing error.
bool IsDeviceGone(int err) { return err == EIO || err == ENXIO || err == ENODEV; }

// A negative span (a deadline already passed) becomes zero so ppoll returns at once; 1.5e9 ns
// gives 1 s and 500000000 ns.
timespec ToTimespec(std::chrono::nanoseconds span) {
  const auto clamped = std::max(span, std::chrono::nanoseconds::zero());
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(clamped.count() / 1'000'000'000);
  ts.tv_nsec = static_cast<long>(clamped.count() % 1'000'000'000);
  return ts;
}

// Completions run where a driver would complete them, ahead of the threads that wait for them: two steps
// above the priority this thread started with, the step the link gives its reader. Best effort: where the
// system does not allow it, the thread stays as it is.
void RaisePriority() {
  constexpr int kSteps = 2;
  // On Linux the nice value is per thread, so passing the thread id to PRIO_PROCESS changes only
  // this thread.
  const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
  // getpriority may legitimately return -1, so errno is cleared first and only -1 with errno set
  // counts as failure.
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, tid);
  if (nice == -1 && errno != 0) return;
  ::setpriority(PRIO_PROCESS, tid, nice - kSteps);
}

}  // namespace

// The eventfd is made before the thread, so a failure leaves nothing running. If std::thread
// cannot start, the unique_ptr destroys the service, whose thread_ is not joinable, and err gets
// the system_error's code.
std::unique_ptr<SerialIoService> SerialIoService::Start(const FileDescriptor& port,
                                                        LineErrorCounterReader counters, int& err) {
  FileDescriptor wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!wake.valid()) {
    err = errno;
    return nullptr;
  }
  std::unique_ptr<SerialIoService> service(new SerialIoService(port, std::move(wake), std::move(counters)));
  try {
    // The thread holds a raw pointer; the destructor joins it before the service's members go
    // away.
    service->thread_ = std::thread([raw = service.get()] { raw->Run(); });
  } catch (const std::system_error& e) {
    err = e.code().value();
    return nullptr;
  }
  return service;
}

SerialIoService::SerialIoService(const FileDescriptor& port, FileDescriptor wake, LineErrorCounterReader counters)
    : port_(port), wake_(std::move(wake)), counters_(std::move(counters)) {
  // The counters are read once here as the baseline; if the reader is empty or fails, line errors
  // are never checked.
  hasCounters_ = counters_ && counters_(lastCounters_);
}

SerialIoService::~SerialIoService() {
  {
    std::lock_guard lock(mutex_);
    // stopping_ is set and pending work aborted under the lock, so Run, which checks stopping_
    // right after relocking, leaves without touching them. Wake then breaks ppoll, and join waits
    // for the thread to end.
    stopping_ = true;
    if (read_) Complete(*read_->record, kErrorAborted, read_->got);
    if (write_) Complete(*write_->record, kErrorAborted, write_->done);
    if (wait_) Complete(*wait_->record, kErrorAborted, 0);
    read_.reset();
    write_.reset();
    wait_.reset();
  }
  Wake();
  if (thread_.joinable()) thread_.join();
}

// ---- Operations started by the port's users ----

bool SerialIoService::Read(IoRecord& record, std::uint8_t* buffer, std::uint32_t size, std::uint32_t* bytesRead) {
  std::lock_guard lock(mutex_);
  // bytesRead is cleared first so every refused or parked start reports zero.
  if (bytesRead) *bytesRead = 0;
  if (StartRefused(record, read_.has_value())) return false;
  if (!buffer && size > 0) return FailAtOnce(record, EINVAL);
  std::uint32_t got = 0;
  // A first non-blocking read is tried on the caller's thread; both Moved and NothingYet fall
  // through to the decision below.
  if (size > 0) {
    int err = 0;
    switch (ReadInto(buffer, size, got, err)) {
      case Transfer::Gone: MarkGone(); return FailAtOnce(record, kErrorPortClosed);
      case Transfer::Failed: return FailAtOnce(record, FromErrno(err));
      case Transfer::Moved:
      case Transfer::NothingYet: break;
    }
  }
  // With size 10, 4 bytes read and interval 0, the read is parked until all 10 arrive; size 0
  // finishes at once with 0.
  if (got == size || readIntervalMs_ == kReadReturnAtOnce) return FinishAtOnce(record, got, bytesRead);
  std::optional<Clock::time_point> quietDeadline;
  // With no byte yet there is no quiet deadline, so the read waits for a first byte without limit
  // and the thread sets the deadline when one arrives. For example interval 5 with 4 bytes in
  // parks with a deadline 5 ms away.
  if (got > 0 && readIntervalMs_ > 0) quietDeadline = Clock::now() + std::chrono::milliseconds(readIntervalMs_);
  // The interval is copied into the pending read, so a later SetReadInterval does not change a
  // read already parked.
  read_ = PendingRead{&record, buffer, size, got, readIntervalMs_, quietDeadline};
  Wake();
  // The false return with kErrorPending tells the caller the outcome comes later through the
  // record's event and GetResult.
  SetLastError(kErrorPending);
  return false;
}

bool SerialIoService::Write(IoRecord& record, const std::uint8_t* buffer, std::uint32_t size,
                            std::uint32_t* bytesWritten) {
  std::lock_guard lock(mutex_);
  if (bytesWritten) *bytesWritten = 0;
  if (StartRefused(record, write_.has_value())) return false;
  if (!buffer && size > 0) return FailAtOnce(record, EINVAL);
  // A zero-length write completes at once without touching the port.
  if (size == 0) return FinishAtOnce(record, 0, bytesWritten);
  std::uint32_t moved = 0;
  int err = 0;
  switch (WriteFrom(buffer, size, moved, err)) {
    // A partial write still finishes at once with the count moved; only a write that moves nothing
    // is parked.
    case Transfer::Moved: return FinishAtOnce(record, moved, bytesWritten);
    case Transfer::Gone: MarkGone(); return FailAtOnce(record, kErrorPortClosed);
    case Transfer::Failed: return FailAtOnce(record, FromErrno(err));
    case Transfer::NothingYet: break;
  }
  write_ = PendingWrite{&record, buffer, size, 0};
  Wake();
  SetLastError(kErrorPending);
  return false;
}

bool SerialIoService::WaitLineEvent(IoRecord& record, std::uint32_t* eventMask) {
  std::lock_guard lock(mutex_);
  if (StartRefused(record, wait_.has_value())) return false;
  // A wait is refused while no events are selected.
  if (eventMask_ == 0) return FailAtOnce(record, EINVAL);
  record.eventMask = eventMask;
  // The counters are sampled first, so an error already on the line, or one noted while no wait
  // was pending, finishes the wait at once with kEventError.
  CheckLineErrors();
  if (errorEventMissed_) {
    errorEventMissed_ = false;
    if (eventMask) *eventMask = kEventError;
    return FinishAtOnce(record, 0, nullptr);
  }
  wait_ = PendingWait{&record};
  Wake();
  SetLastError(kErrorPending);
  return false;
}

bool SerialIoService::GetResult(IoRecord& record, std::uint32_t* transferred, bool wait) {
  std::unique_lock lock(mutex_);
  if (wait) {
    // Complete notifies while holding this same mutex, so the record's change cannot slip between
    // the predicate check and the wait.
    completed_.wait(lock, [&] { return record.status != kErrorPending; });
  } else if (record.status == kErrorPending) {
    SetLastError(kErrorIncomplete);
    return false;
  }
  // The count is reported even on failure, such as the bytes a read had gathered before it was
  // aborted.
  if (transferred) *transferred = record.transferred;
  if (record.status != kErrorSuccess) {
    SetLastError(record.status);
    return false;
  }
  return true;
}

bool SerialIoService::ClearErrors(std::uint32_t* errorWord) {
  std::lock_guard lock(mutex_);
  if (gone_) {
    SetLastError(kErrorPortClosed);
    return false;
  }
  // The counters are sampled first so errors up to now are in the word; the bits build up between
  // calls and are cleared here.
  CheckLineErrors();
  if (errorWord) *errorWord = errorWord_;
  errorWord_ = 0;
  return true;
}

bool SerialIoService::Purge(std::uint32_t flags) {
  std::lock_guard lock(mutex_);
  // The aborts run even when the device is gone, so parked operations still finish; only the flush
  // needs a present port.
  if ((flags & kPurgeRxAbort) && read_) {
    Complete(*read_->record, kErrorAborted, read_->got);
    read_.reset();
  }
  if ((flags & kPurgeTxAbort) && write_) {
    Complete(*write_->record, kErrorAborted, write_->done);
    write_.reset();
  }
  if (gone_) {
    SetLastError(kErrorPortClosed);
    return false;
  }
  const bool clearRx = (flags & kPurgeRxClear) != 0;
  const bool clearTx = (flags & kPurgeTxClear) != 0;
  // Both clear flags flush both queues and one flag flushes its own; the queue chosen is used only
  // when at least one is set.
  const int queue = clearRx && clearTx ? TCIOFLUSH : clearRx ? TCIFLUSH : TCOFLUSH;
  if ((clearRx || clearTx) && ::tcflush(port_.get(), queue) != 0) {
    SetLastError(FromErrno(errno));
    return false;
  }
  return true;
}

void SerialIoService::SetReadInterval(std::uint32_t intervalMs) {
  std::lock_guard lock(mutex_);
  readIntervalMs_ = intervalMs;
}

bool SerialIoService::SetEventMask(std::uint32_t mask) {
  std::lock_guard lock(mutex_);
  eventMask_ = mask;
  errorEventMissed_ = false;
  // Changing the mask finishes a parked wait successfully with an empty event mask, and forgets an
  // error event that was missed.
  if (wait_) {
    if (wait_->record->eventMask) *wait_->record->eventMask = 0;
    Complete(*wait_->record, kErrorSuccess, 0);
    wait_.reset();
  }
  if (gone_) {
    SetLastError(kErrorPortClosed);
    return false;
  }
  return true;
}

bool SerialIoService::CheckPresent() {
  std::lock_guard lock(mutex_);
  if (!gone_) return true;
  SetLastError(kErrorPortClosed);
  return false;
}

// ---- Completion helpers (mutex held) ----

bool SerialIoService::StartRefused(IoRecord& record, bool alreadyPending) {
  if (gone_) {
    SetLastError(kErrorPortClosed);
    return true;
  }
  if (alreadyPending) {
    SetLastError(EBUSY);
    return true;
  }
  // The record is marked pending and its event reset before any transfer, so only a later
  // FailAtOnce or Complete changes it.
  record.status = kErrorPending;
  record.transferred = 0;
  if (record.event) record.event->Reset();
  return false;
}

// The record's fields are written before its event is set, and under the mutex that GetResult takes, so the
// owner of the record sees a finished result and cannot release the record while this still touches it.
void SerialIoService::Complete(IoRecord& record, std::uint32_t status, std::uint32_t transferred) {
  record.status = status;
  record.transferred = transferred;
  if (record.event) record.event->Set();
  completed_.notify_all();
}

bool SerialIoService::FinishAtOnce(IoRecord& record, std::uint32_t transferred, std::uint32_t* out) {
  if (out) *out = transferred;
  Complete(record, kErrorSuccess, transferred);
  return true;
}

bool SerialIoService::FailAtOnce(IoRecord& record, std::uint32_t status) {
  // Neither sets the record's event nor notifies; the caller learns the outcome from the false
  // return and the last error.
  record.status = status;
  record.transferred = 0;
  SetLastError(status);
  return false;
}

SerialIoService::Transfer SerialIoService::ReadInto(std::uint8_t* buffer, std::uint32_t size,
                                                    std::uint32_t& moved, int& err) {
  const ssize_t n = ::read(port_.get(), buffer, size);
  if (n > 0) {
    moved = static_cast<std::uint32_t>(n);
    return Transfer::Moved;
  }
  if (n == 0) return Transfer::Gone;  // a ready read of nothing: the other end is gone
  err = errno;
  // EAGAIN and EINTR mean nothing can move now; a parked read retries when ppoll reports the port
  // readable.
  if (err == EAGAIN || err == EINTR) return Transfer::NothingYet;
  return IsDeviceGone(err) ? Transfer::Gone : Transfer::Failed;
}

SerialIoService::Transfer SerialIoService::WriteFrom(const std::uint8_t* buffer, std::uint32_t size,
                                                     std::uint32_t& moved, int& err) {
  const ssize_t n = ::write(port_.get(), buffer, size);
  if (n > 0) {
    moved = static_cast<std::uint32_t>(n);
    return Transfer::Moved;
  }
  // A write that moves zero bytes is treated as no room yet, unlike a zero-byte read.
  if (n == 0) return Transfer::NothingYet;
  err = errno;
  if (err == EAGAIN || err == EINTR) return Transfer::NothingYet;
  return IsDeviceGone(err) ? Transfer::Gone : Transfer::Failed;
}

void SerialIoService::MarkGone() {
  // gone_ is never cleared. Every parked operation ends with kErrorPortClosed and the bytes it had
  // moved.
  gone_ = true;
  if (read_) Complete(*read_->record, kErrorPortClosed, read_->got);
  if (write_) Complete(*write_->record, kErrorPortClosed, write_->done);
  if (wait_) Complete(*wait_->record, kErrorPortClosed, 0);
  read_.reset();
  write_.reset();
  wait_.reset();
}

void SerialIoService::CheckLineErrors() {
  LineErrorCounters now;
  // Returns without effect when no counters exist or a sample fails. Otherwise the baseline moves
  // on to this sample, and ErrorWordBetween gives the bits for the change since the previous one.
  if (!hasCounters_ || !counters_(now)) return;
  const std::uint32_t word = ErrorWordBetween(lastCounters_, now);
  lastCounters_ = now;
  if (word == 0) return;
  // The bits are kept for ClearErrors whether or not the error event is in the mask.
  errorWord_ |= word;
  if (!(eventMask_ & kEventError)) return;
  if (wait_) {
    if (wait_->record->eventMask) *wait_->record->eventMask = kEventError;
    Complete(*wait_->record, kErrorSuccess, 0);
    wait_.reset();
  } else {
    errorEventMissed_ = true;
  }
}

// ---- The service thread ----

void SerialIoService::Wake() {
  const std::uint64_t one = 1;
  // The counter only saturates after 2^64 - 2 wake-ups; a failed write cannot lose a wake-up that matters.
  [[maybe_unused]] const ssize_t n = ::write(wake_.get(), &one, sizeof one);
}

void SerialIoService::DrainWake() {
  // Without semaphore mode, one read resets the eventfd counter to zero however many Wake calls
  // came before it.
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t n = ::read(wake_.get(), &count, sizeof count);
}

// The nearer of the read's quiet deadline and, while a wait is pending and counters exist, the
// next counter sample 20 ms from now. None means ppoll waits with no timeout.
std::optional<SerialIoService::Clock::time_point> SerialIoService::NextDeadline(Clock::time_point now) const {
  std::optional<Clock::time_point> next;
  if (read_ && read_->quietDeadline) next = read_->quietDeadline;
  if (wait_ && hasCounters_) {
    const auto poll = now + kLineErrorPollPeriod;
    if (!next || poll < *next) next = poll;
  }
  return next;
}

SerialIoService::Clock::duration SerialIoService::SleepPart(Clock::duration untilDeadline) const {
  if (!read_ || !read_->quietDeadline) return untilDeadline;
  // With 1 ms left the thread sleeps 920 us; with 50 us left it sleeps zero, so ppoll returns at
  // once and the loop polls again.
  return untilDeadline > kQuietDeadlineSpin ? untilDeadline - kQuietDeadlineSpin : Clock::duration::zero();
}

void SerialIoService::Run() {
  // The read interval is a deadline of a millisecond or so; the default 50 us of slack would show in every read.
  ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  RaisePriority();
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    // The wake eventfd is always watched, the port only while the device is present and something
    // is pending: POLLIN for a read, POLLOUT for a write. A parked wait alone asks for no events,
    // yet poll still reports hangup and errors.
    pollfd fds[2] = {{wake_.get(), POLLIN, 0}, {port_.get(), 0, 0}};
    const bool watchPort = !gone_ && (read_ || write_ || wait_);
    if (read_) fds[1].events |= POLLIN;
    if (write_) fds[1].events |= POLLOUT;
    const auto now = Clock::now();
    const auto deadline = NextDeadline(now);
    timespec timeout{};
    // The last stretch before a read's quiet deadline is polled rather than slept: waking from a timer costs
    // tens of microseconds here, which every interval-ended read would otherwise carry.
    if (deadline) timeout = ToTimespec(SleepPart(*deadline - now));
    // The mutex is released during ppoll so callers can start, purge or complete operations, which
    // is why every check below reruns after relocking.
    lock.unlock();
    const int ready = ::ppoll(fds, watchPort ? 2 : 1, deadline ? &timeout : nullptr, nullptr);
    lock.lock();
    if (stopping_) break;
    if (ready > 0 && fds[0].revents) DrainWake();
    if (ready > 0 && watchPort && fds[1].revents) HandlePortEvents(fds[1].revents);
    // Quiet reads and counter samples are checked on every pass, whether ppoll woke for the port,
    // a wake-up or a timeout.
    CompleteQuietRead(Clock::now());
    if (wait_) CheckLineErrors();
  }
}

void SerialIoService::HandlePortEvents(short revents) {
  // Reading first lets data that came with a hangup be taken before the port is marked gone; gone_
  // is rechecked because the read itself can mark it.
  if (read_ && (revents & POLLIN)) ReadAvailable();
  if (!gone_ && write_ && (revents & POLLOUT)) WriteAvailable();
  if (!gone_ && (revents & (POLLHUP | POLLERR | POLLNVAL))) MarkGone();
}

void SerialIoService::ReadAvailable() {
  PendingRead& read = *read_;
  std::uint32_t moved = 0;
  int err = 0;
  // Reads into the rest of the caller's buffer, and each arrival restarts the quiet deadline. With
  // interval 10 ms and bytes at 0 and 4 ms, the read finishes at 14 ms unless the buffer fills
  // first.
  switch (ReadInto(read.buffer + read.got, read.size - read.got, moved, err)) {
    case Transfer::Moved:
      read.got += moved;
      if (read.got == read.size) {
        Complete(*read.record, kErrorSuccess, read.got);
        read_.reset();
      } else if (read.intervalMs > 0) {
        read.quietDeadline = Clock::now() + std::chrono::milliseconds(read.intervalMs);
      }
      return;
    case Transfer::Gone: MarkGone(); return;
    case Transfer::Failed:
      Complete(*read.record, FromErrno(err), read.got);
      read_.reset();
      return;
    case Transfer::NothingYet: return;
  }
}

void SerialIoService::WriteAvailable() {
  PendingWrite& write = *write_;
  std::uint32_t moved = 0;
  int err = 0;
  switch (WriteFrom(write.buffer + write.done, write.size - write.done, moved, err)) {
    case Transfer::Moved:
      write.done += moved;
      if (write.done == write.size) {
        Complete(*write.record, kErrorSuccess, write.done);
        write_.reset();
      }
      return;
    case Transfer::Gone: MarkGone(); return;
    case Transfer::Failed:
      Complete(*write.record, FromErrno(err), write.done);
      write_.reset();
      return;
    case Transfer::NothingYet: return;
  }
}

void SerialIoService::CompleteQuietRead(Clock::time_point now) {
  // Runs after port handling in each pass, so bytes that arrived just at the deadline are counted
  // before the read completes.
  if (!read_ || !read_->quietDeadline || now < *read_->quietDeadline) return;
  Complete(*read_->record, kErrorSuccess, read_->got);
  read_.reset();
}

}  // namespace platform
