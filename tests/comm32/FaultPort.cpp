/*
 * Fakes a serial port whose results come from scripts the test loads. Read, line-event wait and
 * write each take the next PortStep from their own queue, or a default when the queue is empty,
 * and keep the started operation in one slot per kind. Begin turns the step into an at-once,
 * failed, completed-later or pending start, and Finish records the outcome, sets the record's
 * event and wakes waiters on changed_. GetResult finds the slot by the IoRecord's address and can
 * block until a purge or a mask change finishes a pending operation. One mutex guards all state,
 * so calls may come from any thread.
 */
#include "FaultPort.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>

namespace testing_support {

FaultPort::~FaultPort() = default;

// Steps queue first in, first out; each Read call consumes one.
void FaultPort::ScriptRead(PortStep step) {
  std::lock_guard lock(mutex_);
  reads_.push_back(std::move(step));
}

void FaultPort::ScriptLineEvent(PortStep step) {
  std::lock_guard lock(mutex_);
  lineEvents_.push_back(std::move(step));
}

void FaultPort::ScriptWrite(PortStep step) {
  std::lock_guard lock(mutex_);
  writes_.push_back(std::move(step));
}

void FaultPort::ScriptClearErrors(std::uint32_t errorWord) {
  std::lock_guard lock(mutex_);
  clearErrorWords_.push_back(errorWord);
}

// A one-shot failure: the next ClearErrors takes it and resets it to 0, so the call after that
// succeeds again.
void FaultPort::ScriptClearErrorsFailure(platform::ErrorCode code) {
  std::lock_guard lock(mutex_);
  clearErrorsFailure_ = code;
}

void FaultPort::ScriptSetEventMaskFailure(platform::ErrorCode code) {
  std::lock_guard lock(mutex_);
  setEventMaskFailure_ = code;
}

// This changes only the default step: scripted write steps still take precedence while any remain.
void FaultPort::StarveWrites() {
  std::lock_guard lock(mutex_);
  starveWrites_ = true;
}

bool FaultPort::WaitUntilReaderIdle(std::uint32_t timeoutMs) {
  std::unique_lock lock(mutex_);
  // The predicate's value is returned, so the result is false when the timeout passes without both
  // operations pending.
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [this] { return read_.underWay && lineEvent_.underWay; });
}

bool FaultPort::WaitUntilWritePending(std::uint32_t timeoutMs) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return write_.underWay; });
}

bool FaultPort::AnyUnderWay() const {
  std::lock_guard lock(mutex_);
  return read_.underWay || lineEvent_.underWay || write_.underWay;
}

std::vector<std::uint8_t> FaultPort::Written() const {
  std::lock_guard lock(mutex_);
  return written_;
}

std::vector<std::uint32_t> FaultPort::Purges() const {
  std::lock_guard lock(mutex_);
  return purges_;
}

std::vector<std::uint32_t> FaultPort::EventMasks() const {
  std::lock_guard lock(mutex_);
  return eventMasks_;
}

std::size_t FaultPort::WriteCalls() const {
  std::lock_guard lock(mutex_);
  return writeCalls_;
}

// Reports default-constructed settings, and the two setters below accept anything.
bool FaultPort::GetLineSettings(platform::LineSettings& settings) {
  settings = platform::LineSettings{};
  return true;
}

bool FaultPort::SetLineSettings(const platform::LineSettings&) { return true; }

bool FaultPort::SetReadInterval(std::uint32_t) { return true; }

bool FaultPort::SetEventMask(std::uint32_t mask) {
  std::lock_guard lock(mutex_);
  // The mask is recorded before the failure check, so a failing call still shows up in
  // EventMasks().
  eventMasks_.push_back(mask);
  if (setEventMaskFailure_ != 0) {
    platform::SetLastError(std::exchange(setEventMaskFailure_, 0));
    return false;
  }
  // A pending line-event wait ends successfully with a mask of 0 written through the caller's
  // pointer, as a real port does when its mask changes.
  if (lineEvent_.underWay) {
    *lineEvent_.eventMask = 0;
    Finish(lineEvent_, platform::kErrorSuccess, 0);
  }
  return true;
}

bool FaultPort::Read(platform::IoRecord& record, std::uint8_t* buffer, std::uint32_t size,
                     std::uint32_t* bytesRead) {
  std::lock_guard lock(mutex_);
  const PortStep step = NextStep(reads_, PortStep::StayPending());
  // The slot is overwritten on every call, so any unfetched result of an earlier read is lost.
  read_ = Operation{&record, false, 0, 0, buffer, size, nullptr};
  std::uint32_t count = 0;
  // Data is copied only when the read succeeds; FailAtStart and a failing CompleteLater bring
  // nothing.
  if (step.kind == PortStep::Kind::AtOnce || (step.kind == PortStep::Kind::CompleteLater && step.code == 0)) {
    count = FillRead(read_, step.bytes);
  }
  // Begin returns true only for AtOnce, so *bytesRead is set only then.
  if (!Begin(read_, record, step, &count)) return false;
  *bytesRead = count;
  return true;
}

bool FaultPort::Write(platform::IoRecord& record, const std::uint8_t* buffer, std::uint32_t size,
                      std::uint32_t* bytesWritten) {
  std::lock_guard lock(mutex_);
  // Counted before the step is applied, so failed starts are counted too.
  ++writeCalls_;
  const PortStep step = NextStep(writes_, PortStep::WriteAtOnce(starveWrites_ ? 0 : PortStep::kWholeWrite));
  write_ = Operation{&record, false, 0, 0, nullptr, size, nullptr};
  std::uint32_t count = 0;
  if (step.kind == PortStep::Kind::AtOnce || (step.kind == PortStep::Kind::CompleteLater && step.code == 0)) {
    // For example, size 10 with a step value of 4 records and reports 4 bytes; kWholeWrite takes
    // the whole buffer.
    count = std::min(size, step.value);
    written_.insert(written_.end(), buffer, buffer + count);
  }
  if (!Begin(write_, record, step, &count)) return false;
  *bytesWritten = count;
  return true;
}

bool FaultPort::WaitLineEvent(platform::IoRecord& record, std::uint32_t* eventMask) {
  std::lock_guard lock(mutex_);
  const PortStep step = NextStep(lineEvents_, PortStep::StayPending());
  lineEvent_ = Operation{&record, false, 0, 0, nullptr, 0, eventMask};
  // The mask is written at start even for a CompleteLater whose code is a failure.
  if (step.kind == PortStep::Kind::AtOnce || step.kind == PortStep::Kind::CompleteLater) *eventMask = step.value;
  std::uint32_t unused = 0;
  return Begin(lineEvent_, record, step, &unused);
}

bool FaultPort::GetResult(platform::IoRecord& record, std::uint32_t* transferred, bool wait) {
  // unique_lock rather than lock_guard, because the wait below must release the mutex while
  // blocked.
  std::unique_lock lock(mutex_);
  Operation* op = Find(record);
  // An IoRecord that no slot holds is reported as EINVAL.
  if (op == nullptr) {
    platform::SetLastError(EINVAL);
    return false;
  }
  if (op->underWay && !wait) {
    platform::SetLastError(platform::kErrorIncomplete);
    return false;
  }
  // Returns at once for a finished operation; otherwise it blocks until Purge, SetEventMask or
  // another Finish clears underWay.
  changed_.wait(lock, [op] { return !op->underWay; });
  *transferred = op->transferred;
  if (op->outcome != platform::kErrorSuccess) {
    platform::SetLastError(op->outcome);
    return false;
  }
  return true;
}

bool FaultPort::ClearErrors(std::uint32_t* errorWord) {
  std::lock_guard lock(mutex_);
  // On failure *errorWord is left untouched; otherwise it gets the next scripted word, or 0 when
  // none remains.
  if (clearErrorsFailure_ != 0) {
    platform::SetLastError(std::exchange(clearErrorsFailure_, 0));
    return false;
  }
  *errorWord = 0;
  if (!clearErrorWords_.empty()) {
    *errorWord = clearErrorWords_.front();
    clearErrorWords_.pop_front();
  }
  return true;
}

bool FaultPort::Purge(std::uint32_t flags) {
  std::lock_guard lock(mutex_);
  // Flags are recorded even when nothing is aborted.
  purges_.push_back(flags);
  // Only operations still under way are aborted, each with 0 bytes; finished ones keep their
  // outcome.
  if ((flags & platform::kPurgeRxAbort) != 0 && read_.underWay) Finish(read_, platform::kErrorAborted, 0);
  if ((flags & platform::kPurgeTxAbort) != 0 && write_.underWay) Finish(write_, platform::kErrorAborted, 0);
  return true;
}

PortStep FaultPort::NextStep(std::deque<PortStep>& script, PortStep whenEmpty) {
  if (script.empty()) return whenEmpty;
  PortStep step = std::move(script.front());
  script.pop_front();
  return step;
}

// Starts `op` as `step` says; for an operation done inside the call, `immediateCount` is its count.
bool FaultPort::Begin(Operation& op, platform::IoRecord& record, const PortStep& step,
                      std::uint32_t* immediateCount) {
  // Reset so that a waiter does not see the event left set by the previous operation; Finish sets
  // it again.
  if (record.event != nullptr) record.event->Reset();
  switch (step.kind) {
    case PortStep::Kind::AtOnce:
      Finish(op, platform::kErrorSuccess, *immediateCount);
      return true;
    case PortStep::Kind::FailAtStart:
      // The code is stored in the slot as well, so a later GetResult on this record reports the
      // same failure.
      Finish(op, step.code, 0);
      platform::SetLastError(step.code);
      return false;
    case PortStep::Kind::CompleteLater:
      // Finished before the call returns, so the caller that sees the pending error finds the
      // result ready at once.
      Finish(op, step.code, *immediateCount);
      platform::SetLastError(platform::kErrorPending);
      return false;
    case PortStep::Kind::Pending:
      op.underWay = true;
      changed_.notify_all();
      platform::SetLastError(platform::kErrorPending);
      return false;
  }
  // Reached only for a kind outside the enum.
  return false;
}

void FaultPort::Finish(Operation& op, platform::ErrorCode outcome, std::uint32_t transferred) {
  op.underWay = false;
  op.outcome = outcome;
  op.transferred = transferred;
  // Sets the event only if the operation's record has one; waiters on changed_ are woken either
  // way.
  if (op.record != nullptr && op.record->event != nullptr) op.record->event->Set();
  changed_.notify_all();
}

std::uint32_t FaultPort::FillRead(Operation& op, const std::vector<std::uint8_t>& data) {
  // For example, 10 scripted bytes into a buffer of size 4 copy 4, and the other 6 are dropped.
  const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(data.size(), op.size));
  std::copy_n(data.begin(), count, op.buffer);
  return count;
}

FaultPort::Operation* FaultPort::Find(platform::IoRecord& record) {
  // Matched by address in the order read, line event, write, so if one record sits in two slots
  // the earlier slot wins.
  for (Operation* op : {&read_, &lineEvent_, &write_}) {
    if (op->record == &record) return op;
  }
  return nullptr;
}

}  // namespace testing_support
