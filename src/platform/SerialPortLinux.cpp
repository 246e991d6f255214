// The serial port on Linux: a terminal opened exclusively as a raw binary line, with an I/O service that gives
// it the overlapped model.
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

#include "platform/ErrorCodes.h"
#include "platform/FileDescriptor.h"
#include "platform/LinuxSerialPort.h"
#include "platform/PortName.h"
#include "platform/SerialIoService.h"
#include "platform/SerialLine.h"
#include "platform/SerialPathCheck.h"

namespace platform {
namespace {

LineErrorCounterReader DriverCounters(const FileDescriptor& port) {
  return [&port](LineErrorCounters& out) {
    serial_icounter_struct counts{};
    if (::ioctl(port.get(), TIOCGICOUNT, &counts) != 0) return false;
    out.frame = static_cast<std::uint32_t>(counts.frame);
    out.overrun = static_cast<std::uint32_t>(counts.overrun);
    out.parity = static_cast<std::uint32_t>(counts.parity);
    out.brk = static_cast<std::uint32_t>(counts.brk);
    out.bufferOverrun = static_cast<std::uint32_t>(counts.buf_overrun);
    return true;
  };
}

bool Fail(ErrorCode code) {
  SetLastError(code);
  return false;
}

// The opened descriptor must be the device the path check approved, not one put there since.
bool IsCheckedDevice(const FileDescriptor& port, DeviceNumber checked) {
  struct stat info {};
  if (::fstat(port.get(), &info) != 0 || !S_ISCHR(info.st_mode)) return false;
  return DeviceNumber{::major(info.st_rdev), ::minor(info.st_rdev)} == checked;
}

class LinuxSerialPort final : public SerialPort {
 public:
  explicit LinuxSerialPort(FileDescriptor port) : port_(std::move(port)) {}

  ~LinuxSerialPort() override {
    service_.reset();
    // Exclusive mode outlives this descriptor when another holds the device open (a virtual board keeps its
    // pty's slave open), which would refuse every later opener but root.
    if (exclusive_) ::ioctl(port_.get(), TIOCNXCL);
  }

  // Makes the opened device a port: the approved device, exclusively ours, a terminal, a raw line, served.
  // Returns 0 or an errno value; on failure the destructor undoes what was done.
  int Prepare(DeviceNumber checked, const LineErrorCounterReader& counters) {
    if (!IsCheckedDevice(port_, checked)) return EACCES;
    if (const int err = TakeExclusive()) return err;
    if (!::isatty(port_.get())) return ENOTTY;
    if (const int err = MakeRawLine(port_)) return err;
    int err = 0;
    service_ = SerialIoService::Start(port_, counters ? counters : DriverCounters(port_), err);
    return service_ ? 0 : err;
  }

  bool GetLineSettings(LineSettings& settings) override {
    if (!service_->CheckPresent()) return false;
    const int err = ReadLineSettings(port_, settings);
    return err == 0 || Fail(FromErrno(err));
  }

  bool SetLineSettings(const LineSettings& settings) override {
    if (!service_->CheckPresent()) return false;
    const int err = WriteLineSettings(port_, settings);
    return err == 0 || Fail(FromErrno(err));
  }

  bool SetReadInterval(std::uint32_t intervalMs) override {
    if (!service_->CheckPresent()) return false;
    service_->SetReadInterval(intervalMs);
    return true;
  }

  bool SetEventMask(std::uint32_t mask) override { return service_->SetEventMask(mask); }

  bool Read(IoRecord& record, std::uint8_t* buffer, std::uint32_t size, std::uint32_t* bytesRead) override {
    return service_->Read(record, buffer, size, bytesRead);
  }

  bool Write(IoRecord& record, const std::uint8_t* buffer, std::uint32_t size,
             std::uint32_t* bytesWritten) override {
    return service_->Write(record, buffer, size, bytesWritten);
  }

  bool WaitLineEvent(IoRecord& record, std::uint32_t* eventMask) override {
    return service_->WaitLineEvent(record, eventMask);
  }

  bool GetResult(IoRecord& record, std::uint32_t* transferred, bool wait) override {
    return service_->GetResult(record, transferred, wait);
  }

  bool ClearErrors(std::uint32_t* errorWord) override { return service_->ClearErrors(errorWord); }

  bool Purge(std::uint32_t flags) override { return service_->Purge(flags); }

 private:
  // Root ignores TIOCEXCL, so the lock is what keeps a second opener out; drivers without exclusive mode are
  // fine.
  int TakeExclusive() {
    if (::flock(port_.get(), LOCK_EX | LOCK_NB) != 0) return errno == EWOULDBLOCK ? EBUSY : errno;
    if (::ioctl(port_.get(), TIOCEXCL) == 0) {
      exclusive_ = true;
    } else if (errno != ENOTTY && errno != EINVAL) {
      return errno;
    }
    return 0;
  }

  FileDescriptor port_;  // declared first: the service uses it until it is gone
  bool exclusive_ = false;
  std::unique_ptr<SerialIoService> service_;
};

}  // namespace

std::unique_ptr<SerialPort> OpenLinuxSerialPort(const std::string& name, const LinuxPortOptions& options) {
  const std::string path = ResolvePortPath(name);
  int reason = 0;
  DeviceNumber device;
  if (!CheckSerialPath(path, options.sysfsRoot, reason, device)) {
    SetLastError(FromErrno(reason));
    return nullptr;
  }
  FileDescriptor fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) {
    SetLastError(FromErrno(errno));
    return nullptr;
  }
  auto port = std::make_unique<LinuxSerialPort>(std::move(fd));
  if (const int err = port->Prepare(device, options.lineErrorCounters)) {
    SetLastError(FromErrno(err));
    return nullptr;
  }
  return port;
}

std::unique_ptr<SerialPort> OpenSerialPort(const std::string& name) {
  return OpenLinuxSerialPort(name, LinuxPortOptions{});
}

}  // namespace platform
