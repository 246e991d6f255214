/*
 * Serves the device lookup a fixed table of four classes, each with "COM" in its description, and
 * lists a class's present ports on demand. ClassAt only indexes the table. PresentDevices maps the
 * class id back to its entry, then reads either the virtual-board registry or the sysfs tree under
 * the configured roots.
 */
#include "platform/LinuxDeviceSource.h"

#include <array>

#include "platform/SysfsSerialPorts.h"

namespace platform {
namespace {

enum class ClassKind { Usb, Bluetooth, BuiltIn, Virtual };

struct ClassEntry {
  ClassKind kind;
  const char* id;
  const char* description;
};

// Table order is the walk order, and the lookup keeps the last match, so a tag that matches ports
// in two classes resolves to the later class.
constexpr std::array<ClassEntry, 4> kClasses{{
    {ClassKind::Usb, "usb-serial", "USB serial ports (COM)"},
    {ClassKind::Bluetooth, "bluetooth-serial", "Bluetooth serial ports (COM)"},
    {ClassKind::BuiltIn, "builtin-serial", "Built-in serial ports (COM)"},
    {ClassKind::Virtual, "virtual-serial", "Virtual serial ports (COM)"},
}};

const ClassEntry* FindClass(const std::string& id) {
  for (const ClassEntry& entry : kClasses) {
    if (id == entry.id) return &entry;
  }
  return nullptr;
}

SerialPortKind SysfsKind(ClassKind kind) {
  switch (kind) {
    case ClassKind::Usb:
      return SerialPortKind::Usb;
    case ClassKind::Bluetooth:
      return SerialPortKind::Bluetooth;
    default:
      return SerialPortKind::BuiltIn;
  }
}

bool ListVirtualBoards(const std::string& directory, std::vector<DeviceInfo>& out) {
  std::vector<VirtualBoard> boards;
  const bool listed = ReadVirtualBoards(directory, boards);
  out.clear();
  // The path goes in parentheses, the form the lookup cuts a path from when a name has no "COM":
  // name B, path /p gives "B (/p)".
  for (const VirtualBoard& board : boards) out.push_back({board.name + " (" + board.path + ")", board.name});
  return listed;
}

}  // namespace

LinuxDeviceSource::LinuxDeviceSource() : LinuxDeviceSource(DeviceRoots{}) {}

LinuxDeviceSource::LinuxDeviceSource(DeviceRoots roots) : roots_(std::move(roots)) {}

ClassStatus LinuxDeviceSource::ClassAt(std::size_t index, DeviceClass& out) {
  if (index >= kClasses.size()) return ClassStatus::NoMoreClasses;
  out = {kClasses[index].id, kClasses[index].description};
  return ClassStatus::Ok;
}

bool LinuxDeviceSource::PresentDevices(const DeviceClass& deviceClass, std::vector<DeviceInfo>& out) {
  out.clear();
  const ClassEntry* entry = FindClass(deviceClass.id);
  // An id that is not in the table has no devices to list, and this is reported as a failure.
  if (entry == nullptr) return false;
  if (entry->kind == ClassKind::Virtual) {
    if (!roots_.virtualBoards) return true;
    // Taken from the environment at each scan, as the boards themselves do.
    return ListVirtualBoards(roots_.runtimeDir.empty() ? VirtualBoardDirectory() : roots_.runtimeDir, out);
  }
  return ListSerialPorts(roots_.sysfs, roots_.udevData, SysfsKind(entry->kind), out);
}

}  // namespace platform
