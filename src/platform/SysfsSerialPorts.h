#pragma once
// The serial ttys that sysfs shows, sorted into the kinds the device source presents as classes. Nothing is
// opened but sysfs attributes and udev's database entries.
#include <string>
#include <vector>

#include "platform/DeviceSource.h"

namespace platform {

enum class SerialPortKind { Usb, Bluetooth, BuiltIn };

// The present ttys of one kind under `sysfsRoot`/class/tty, in name order, named "<maker> <product>
// (/dev/<tty>)" as far as they are known, with the product (else the driver) as description. False when the
// tty class cannot be listed; a system without it has no ports.
bool ListSerialPorts(const std::string& sysfsRoot, const std::string& udevDataRoot, SerialPortKind kind,
                     std::vector<DeviceInfo>& out);

}  // namespace platform
