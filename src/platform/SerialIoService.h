#pragma once
// The overlapped model over a non-blocking terminal: one thread per open port polls the port and a wake-up
// event, moves bytes for the pending read and write, watches the line-error counters, and completes each
// operation by filling its record and setting the record's event.
//
// At most one read, one write and one line-event wait are pending at a time. Once the device has gone away,
// pending and later operations fail with kErrorPortClosed. Destroying the service aborts what is pending
// (kErrorAborted) and ends its thread through the wake-up event.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/FileDescriptor.h"
#include "platform/LineErrorCounters.h"
#include "platform/SerialPort.h"

namespace platform {

class SerialIoService {
 public:
  // Runs the service on `port`, which must outlive it. nullptr when it cannot be started (`err` says why).
  static std::unique_ptr<SerialIoService> Start(const FileDescriptor& port, LineErrorCounterReader counters,
                                                int& err);
  ~SerialIoService();
  SerialIoService(const SerialIoService&) = delete;
  SerialIoService& operator=(const SerialIoService&) = delete;

  bool Read(IoRecord& record, std::uint8_t* buffer, std::uint32_t size, std::uint32_t* bytesRead);
  bool Write(IoRecord& record, const std::uint8_t* buffer, std::uint32_t size, std::uint32_t* bytesWritten);
  bool WaitLineEvent(IoRecord& record, std::uint32_t* eventMask);
  bool GetResult(IoRecord& record, std::uint32_t* transferred, bool wait);
  bool ClearErrors(std::uint32_t* errorWord);
  bool Purge(std::uint32_t flags);
  void SetReadInterval(std::uint32_t intervalMs);
  bool SetEventMask(std::uint32_t mask);
  // False once the device has gone away (LastError is then kErrorPortClosed).
  bool CheckPresent();

 private:
  using Clock = std::chrono::steady_clock;

  struct PendingRead {
    IoRecord* record;
    std::uint8_t* buffer;
    std::uint32_t size;
    std::uint32_t got;
    std::uint32_t intervalMs;
    std::optional<Clock::time_point> quietDeadline;  // set once a byte has come and an interval applies
  };
  struct PendingWrite {
    IoRecord* record;
    const std::uint8_t* buffer;
    std::uint32_t size;
    std::uint32_t done;
  };
  struct PendingWait {
    IoRecord* record;
  };
  enum class Transfer { Moved, NothingYet, Gone, Failed };

  SerialIoService(const FileDescriptor& port, FileDescriptor wake, LineErrorCounterReader counters);

  void Run();
  std::optional<Clock::time_point> NextDeadline(Clock::time_point now) const;
  // How long to sleep before a deadline this far away; the rest is polled.
  Clock::duration SleepPart(Clock::duration untilDeadline) const;
  void HandlePortEvents(short revents);
  void ReadAvailable();
  void WriteAvailable();
  void CompleteQuietRead(Clock::time_point now);
  void CheckLineErrors();
  void MarkGone();
  void Wake();
  void DrainWake();

  bool StartRefused(IoRecord& record, bool alreadyPending);
  void Complete(IoRecord& record, std::uint32_t status, std::uint32_t transferred);
  bool FinishAtOnce(IoRecord& record, std::uint32_t transferred, std::uint32_t* out);
  bool FailAtOnce(IoRecord& record, std::uint32_t status);
  Transfer ReadInto(std::uint8_t* buffer, std::uint32_t size, std::uint32_t& moved, int& err);
  Transfer WriteFrom(const std::uint8_t* buffer, std::uint32_t size, std::uint32_t& moved, int& err);

  const FileDescriptor& port_;
  const FileDescriptor wake_;
  LineErrorCounterReader counters_;

  std::mutex mutex_;
  std::condition_variable completed_;
  std::optional<PendingRead> read_;
  std::optional<PendingWrite> write_;
  std::optional<PendingWait> wait_;
  std::uint32_t readIntervalMs_ = 0;
  std::uint32_t eventMask_ = 0;
  bool gone_ = false;
  bool stopping_ = false;
  bool hasCounters_ = false;
  LineErrorCounters lastCounters_;
  std::uint32_t errorWord_ = 0;
  bool errorEventMissed_ = false;  // a line error came while no wait was pending

  std::thread thread_;
};

}  // namespace platform
