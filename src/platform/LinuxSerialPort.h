#pragma once
// Opening a port with the Linux layer's own choices spelled out, so tests can point it at a fixture sysfs
// tree or feed it line-error counters that a pty does not keep.
#include <memory>
#include <string>

#include "platform/LineErrorCounters.h"
#include "platform/SerialPort.h"

namespace platform {

struct LinuxPortOptions {
  std::string sysfsRoot = "/sys";
  // Empty: the driver's own counters.
  LineErrorCounterReader lineErrorCounters;
};

std::unique_ptr<SerialPort> OpenLinuxSerialPort(const std::string& name, const LinuxPortOptions& options);

}  // namespace platform
