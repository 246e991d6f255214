#pragma once
// Finding the serial port of a present device whose name holds a tag, among the device classes whose
// description holds a class word. Keeps no state, logs nothing, raises nothing: the result is its only report.
#include <string>

#include "platform/DeviceSource.h"

// The port name cut from the last matching device in walk order; empty text when there is none.
std::string FindDevicePort(platform::DeviceSource& source, const std::string& classWord, const std::string& tag);

// The device's friendly name, else its description, else empty text.
std::string GetDeviceName(const platform::DeviceInfo& device);

// Position (from 1) of the first occurrence of `sub` in `text` at or after `start` (below 1 counts as 1);
// 0 when there is none or `sub` is empty.
int PosFrom(const std::string& sub, const std::string& text, int start);
