#pragma once
// A scripted serial port for the faults a pseudo-terminal cannot show: line errors, writes that never finish or
// finish short, reads that bring nothing, and a port that fails underneath at the start or at the end of an
// operation.
//
// Each kind of operation takes its next step from a script. A read or line-event wait whose script is empty
// stays under way until a purge, a mask change or the test ends it; a write whose script is empty completes at
// once in full. Every call may come from any thread.
#include <condition_variable>
#include <cstdint>
#include <climits>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/ErrorCodes.h"
#include "platform/SerialPort.h"

namespace testing_support {

struct PortStep {
  enum class Kind {
    AtOnce,         // completes inside the call
    FailAtStart,    // the call fails with `code`
    CompleteLater,  // the call reports pending; the operation has completed by the time anyone looks
    Pending,        // the call reports pending; the operation waits for a purge, a mask change or the test
  };
  Kind kind = Kind::AtOnce;
  platform::ErrorCode code = platform::kErrorSuccess;  // the failure of FailAtStart and CompleteLater; 0: success
  std::vector<std::uint8_t> bytes;  // what a read brings
  std::uint32_t value = 0;          // a line event's mask, or at most how many bytes a write takes

  static PortStep ReadAtOnce(std::vector<std::uint8_t> data) { return {Kind::AtOnce, 0, std::move(data), 0}; }
  static PortStep ReadLater(std::vector<std::uint8_t> data) { return {Kind::CompleteLater, 0, std::move(data), 0}; }
  static PortStep EventAtOnce(std::uint32_t mask) { return {Kind::AtOnce, 0, {}, mask}; }
  static PortStep EventLater(std::uint32_t mask) { return {Kind::CompleteLater, 0, {}, mask}; }
  static constexpr std::uint32_t kWholeWrite = UINT32_MAX;
  static PortStep WriteAtOnce(std::uint32_t atMost = kWholeWrite) { return {Kind::AtOnce, 0, {}, atMost}; }
  static PortStep WriteLater(std::uint32_t atMost = kWholeWrite) { return {Kind::CompleteLater, 0, {}, atMost}; }
  static PortStep FailAtStart(platform::ErrorCode err) { return {Kind::FailAtStart, err, {}, 0}; }
  static PortStep FailLater(platform::ErrorCode err) { return {Kind::CompleteLater, err, {}, 0}; }
  static PortStep StayPending() { return {Kind::Pending, 0, {}, 0}; }
};

class FaultPort final : public platform::SerialPort {
 public:
  ~FaultPort() override;

  void ScriptRead(PortStep step);
  void ScriptLineEvent(PortStep step);
  void ScriptWrite(PortStep step);
  // The next ClearErrors: the error word it reports, or its failure.
  void ScriptClearErrors(std::uint32_t errorWord);
  void ScriptClearErrorsFailure(platform::ErrorCode code);
  void ScriptSetEventMaskFailure(platform::ErrorCode code);
  // From now on every write completes at once having taken nothing: a port that never drains.
  void StarveWrites();

  // Waits up to timeoutMs until both a read and a line-event wait are under way: the reader is idle.
  bool WaitUntilReaderIdle(std::uint32_t timeoutMs);
  // Waits up to timeoutMs until a write is under way.
  bool WaitUntilWritePending(std::uint32_t timeoutMs);

  // True while any operation is under way: a thread that ended must have left none behind.
  bool AnyUnderWay() const;
  std::vector<std::uint8_t> Written() const;
  std::vector<std::uint32_t> Purges() const;
  std::vector<std::uint32_t> EventMasks() const;
  std::size_t WriteCalls() const;

  // platform::SerialPort
  bool GetLineSettings(platform::LineSettings& settings) override;
  bool SetLineSettings(const platform::LineSettings& settings) override;
  bool SetReadInterval(std::uint32_t intervalMs) override;
  bool SetEventMask(std::uint32_t mask) override;
  bool Read(platform::IoRecord& record, std::uint8_t* buffer, std::uint32_t size, std::uint32_t* bytesRead) override;
  bool Write(platform::IoRecord& record, const std::uint8_t* buffer, std::uint32_t size,
             std::uint32_t* bytesWritten) override;
  bool WaitLineEvent(platform::IoRecord& record, std::uint32_t* eventMask) override;
  bool GetResult(platform::IoRecord& record, std::uint32_t* transferred, bool wait) override;
  bool ClearErrors(std::uint32_t* errorWord) override;
  bool Purge(std::uint32_t flags) override;

 private:
  // One operation that was started and has not had its result fetched yet.
  struct Operation {
    platform::IoRecord* record = nullptr;
    bool underWay = false;
    platform::ErrorCode outcome = platform::kErrorSuccess;
    std::uint32_t transferred = 0;
    std::uint8_t* buffer = nullptr;     // a read's destination
    std::uint32_t size = 0;
    std::uint32_t* eventMask = nullptr;  // a line-event wait's destination
  };

  PortStep NextStep(std::deque<PortStep>& script, PortStep whenEmpty);
  bool Begin(Operation& op, platform::IoRecord& record, const PortStep& step, std::uint32_t* immediateCount);
  void Finish(Operation& op, platform::ErrorCode outcome, std::uint32_t transferred);
  std::uint32_t FillRead(Operation& op, const std::vector<std::uint8_t>& data);
  Operation* Find(platform::IoRecord& record);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<PortStep> reads_, lineEvents_, writes_;
  std::deque<std::uint32_t> clearErrorWords_;
  platform::ErrorCode clearErrorsFailure_ = 0;
  platform::ErrorCode setEventMaskFailure_ = 0;
  bool starveWrites_ = false;
  Operation read_, lineEvent_, write_;
  std::vector<std::uint8_t> written_;
  std::vector<std::uint32_t> purges_, eventMasks_;
  std::size_t writeCalls_ = 0;
};

}  // namespace testing_support
