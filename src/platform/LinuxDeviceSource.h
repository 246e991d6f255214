#pragma once
// The device source on Linux: serial ttys from sysfs (USB, Bluetooth rfcomm, built-in UARTs) and the virtual
// boards registered in the runtime directory, in fixed classes whose descriptions hold "COM". No port is opened
// to find them.
#include <string>
#include <vector>

#include "platform/DeviceSource.h"
#include "platform/VirtualBoardRegistry.h"

namespace platform {

struct DeviceRoots {
  std::string sysfs = "/sys";
  std::string udevData = "/run/udev/data";
  std::string runtimeDir;  // where virtual boards register; empty: VirtualBoardDirectory() at each scan
  bool virtualBoards = true;  // false: the virtual class is present but empty (to look for real boards only)
};

class LinuxDeviceSource final : public DeviceSource {
 public:
  LinuxDeviceSource();
  explicit LinuxDeviceSource(DeviceRoots roots);

  ClassStatus ClassAt(std::size_t index, DeviceClass& out) override;
  bool PresentDevices(const DeviceClass& deviceClass, std::vector<DeviceInfo>& out) override;

 private:
  DeviceRoots roots_;
};

}  // namespace platform
