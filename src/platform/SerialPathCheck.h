#pragma once
// The safety check behind IsSafeSerialPath, also telling which device it approved so that the opener can make
// sure it opened that very device and not one swapped in after the check.
#include <cstdint>
#include <string>

namespace platform {

struct DeviceNumber {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  bool operator==(const DeviceNumber&) const = default;
};

// True when `path` names a serial terminal that may be opened; `device` gets its number. On false, `reason`
// gets an errno value. Nothing is opened.
bool CheckSerialPath(const std::string& path, const std::string& sysfsRoot, int& reason, DeviceNumber& device);

}  // namespace platform
