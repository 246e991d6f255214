#pragma once
// A serial port in the overlapped model: a read, write or line-error wait either completes at once or returns
// false with kErrorPending, and later completes by itself, setting the event of its record. A result is fetched
// from the record, with or without waiting. Reads complete once at least one byte has come and the line then
// stayed quiet for longer than the read interval, or when the buffer is full.
//
// At most one read, one write and one line-event wait are under way at a time; starting a second of the same
// kind fails with EBUSY. The record must stay in place until its operation has completed: purge, set the event
// mask or close the port first to end one early.
//
// Every call returns a success flag and leaves the reason of a failure in the calling thread's LastError():
// kErrorPending (under way), kErrorPortClosed (the device went away), kErrorAborted (ended by a purge or close),
// or an errno value.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Event.h"

namespace platform {

// Purge flags, per direction.
inline constexpr std::uint32_t kPurgeTxAbort = 0x0001;
inline constexpr std::uint32_t kPurgeRxAbort = 0x0002;
inline constexpr std::uint32_t kPurgeTxClear = 0x0004;
inline constexpr std::uint32_t kPurgeRxClear = 0x0008;

// Line events and the error word.
inline constexpr std::uint32_t kEventError = 0x0080;  // a line error happened
inline constexpr std::uint32_t kLineRxOverflow = 0x0001;
inline constexpr std::uint32_t kLineOverrun = 0x0002;
inline constexpr std::uint32_t kLineParity = 0x0004;
inline constexpr std::uint32_t kLineFrame = 0x0008;
inline constexpr std::uint32_t kLineBreak = 0x0010;

// The caller's record of one operation. It must stay in place until that operation has completed.
// `event` (set by the caller) is reset when an operation starts and set when it completes.
struct IoRecord {
  Event* event = nullptr;
  // Owned by the port while an operation is under way; read them through GetResult.
  std::uint32_t status = 0;        // kErrorPending while under way, else the outcome
  std::uint32_t transferred = 0;   // bytes moved, when it completed
  std::uint32_t* eventMask = nullptr;  // where a line-event wait stores its mask
};

struct LineSettings {
  std::uint32_t baudRate = 0;
  std::uint8_t byteSize = 8;   // 5 to 8
  std::uint8_t stopBits = 0;   // 0: one stop bit, 1: one and a half, 2: two
  // Kept as found: the layer reads them and writes them back unchanged.
  std::uint8_t parity = 0;     // 0 none, 1 odd, 2 even, 3 mark, 4 space
  bool hardwareFlow = false;
};

class SerialPort {
 public:
  virtual ~SerialPort() = default;

  virtual bool GetLineSettings(LineSettings& settings) = 0;
  virtual bool SetLineSettings(const LineSettings& settings) = 0;
  // Inter-byte read interval in milliseconds; 0 means no interval (a read completes when its buffer is full),
  // 0xFFFFFFFF means a read returns at once with whatever has come, possibly nothing.
  virtual bool SetReadInterval(std::uint32_t intervalMs) = 0;
  // Which line events a line-event wait reports. Setting the mask ends a pending wait, with mask 0.
  // A wait started while the mask is 0 fails with EINVAL; a line error that came while no wait was pending
  // completes the next wait at once.
  virtual bool SetEventMask(std::uint32_t mask) = 0;

  virtual bool Read(IoRecord& record, std::uint8_t* buffer, std::uint32_t size, std::uint32_t* bytesRead) = 0;
  virtual bool Write(IoRecord& record, const std::uint8_t* buffer, std::uint32_t size,
                     std::uint32_t* bytesWritten) = 0;
  virtual bool WaitLineEvent(IoRecord& record, std::uint32_t* eventMask) = 0;
  // The outcome of the record's operation. With wait false and the operation under way: false, kErrorIncomplete.
  virtual bool GetResult(IoRecord& record, std::uint32_t* transferred, bool wait) = 0;
  // Reads and clears the error word (kLine* bits) gathered since the last call.
  virtual bool ClearErrors(std::uint32_t* errorWord) = 0;
  // Ends that side's pending operation (kErrorAborted) and empties the driver's buffer of that side.
  virtual bool Purge(std::uint32_t flags) = 0;
};

// Opens a port by name (see PortName.h for what a name may be): exclusive, raw binary line, non-blocking.
// nullptr on failure; refused names (not a serial terminal) fail before anything is written or changed.
std::unique_ptr<SerialPort> OpenSerialPort(const std::string& name);

}  // namespace platform
