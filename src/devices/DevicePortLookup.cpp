#include "devices/DevicePortLookup.h"

#include <cstddef>

namespace {

constexpr std::size_t kClassDescriptionBytes = 1024;  // what a class description is read into
constexpr std::size_t kDeviceNameBytes = 257;         // what a device name is read into

// A property read into a zero-terminated buffer of `bufferBytes`: its text up to the first zero byte, and
// never longer than the buffer leaves room for.
std::string AsReadIntoBuffer(const std::string& property, std::size_t bufferBytes) {
  std::string text = property.substr(0, property.find('\0'));
  if (text.size() > bufferBytes - 1) text.resize(bufferBytes - 1);
  return text;
}

// Only a to z change: the match must not depend on the locale.
std::string UpperCaseAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// An empty text is found nowhere, as with a plain position search.
bool Holds(const std::string& text, const std::string& sub) { return PosFrom(sub, text, 1) != 0; }

// Copy(text, start, count) with positions from 1: a start below 1 counts as 1, a start past the end or a
// negative count gives empty text, a count past the end stops at the end.
std::string CopyFrom(const std::string& text, int start, int count) {
  if (start < 1) start = 1;
  if (count < 0 || static_cast<std::size_t>(start) > text.size()) return {};
  return text.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(count));
}

// Names without "COM" carry a device path in their last pair of parentheses: "Arduino Uno (/dev/ttyACM0)".
std::string InsideLastParentheses(const std::string& name) {
  for (std::size_t open = name.rfind('('); open != std::string::npos;
       open = open == 0 ? std::string::npos : name.rfind('(', open - 1)) {
    const std::size_t close = name.find(')', open + 1);
    if (close != std::string::npos) return name.substr(open + 1, close - open - 1);
  }
  return {};
}

std::string CutPortName(const std::string& name) {
  const int comAt = PosFrom("COM", name, 1);
  if (comAt == 0) return InsideLastParentheses(name);
  const int closeAt = PosFrom(")", name, comAt);
  return CopyFrom(name, comAt, closeAt - comAt);
}

}  // namespace

int PosFrom(const std::string& sub, const std::string& text, int start) {
  if (sub.empty()) return 0;
  if (start < 1) start = 1;
  if (static_cast<std::size_t>(start) > text.size()) return 0;
  const std::size_t at = text.find(sub, static_cast<std::size_t>(start - 1));
  return at == std::string::npos ? 0 : static_cast<int>(at + 1);
}

std::string GetDeviceName(const platform::DeviceInfo& device) {
  std::string name = AsReadIntoBuffer(device.friendlyName, kDeviceNameBytes);
  if (!name.empty()) return name;
  return AsReadIntoBuffer(device.description, kDeviceNameBytes);
}

std::string FindDevicePort(platform::DeviceSource& source, const std::string& classWord, const std::string& tag) {
  std::string port;
  const std::string upperTag = UpperCaseAscii(tag);
  std::vector<platform::DeviceInfo> devices;
  for (std::size_t index = 0;; ++index) {
    platform::DeviceClass deviceClass;
    const platform::ClassStatus status = source.ClassAt(index, deviceClass);
    if (status == platform::ClassStatus::NoMoreClasses) return port;
    if (status == platform::ClassStatus::Failed) continue;
    if (!Holds(AsReadIntoBuffer(deviceClass.description, kClassDescriptionBytes), classWord)) continue;
    devices.clear();
    if (!source.PresentDevices(deviceClass, devices)) return port;
    for (const platform::DeviceInfo& device : devices) {
      const std::string name = GetDeviceName(device);
      if (Holds(UpperCaseAscii(name), upperTag)) port = CutPortName(name);
    }
  }
}
