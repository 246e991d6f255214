#pragma once
// Where the device lookup learns which devices are present: device classes in a fixed order, each with a
// description, and per class the present devices in a fixed order with a friendly name and a description.
#include <cstddef>
#include <string>
#include <vector>

namespace platform {

struct DeviceClass {
  std::string id;           // stable identifier of the class
  std::string description;  // e.g. "USB serial ports (COM)"
};

struct DeviceInfo {
  std::string friendlyName;  // may be empty
  std::string description;   // may be empty
};

enum class ClassStatus { Ok, NoMoreClasses, Failed };

class DeviceSource {
 public:
  virtual ~DeviceSource() = default;
  // The class at `index` (from 0). Failed: this index cannot be read, the next may.
  virtual ClassStatus ClassAt(std::size_t index, DeviceClass& out) = 0;
  // The present devices of a class; false when the set cannot be obtained.
  virtual bool PresentDevices(const DeviceClass& deviceClass, std::vector<DeviceInfo>& out) = 0;
};

}  // namespace platform
