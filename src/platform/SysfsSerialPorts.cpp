/*
 * Lists the serial ttys that sysfs's tty class shows, one kind at a time. ListSerialPorts lists
 * the class directory; Describe drops entries by name, resolves each class link to the tty's
 * device directory, looks for a USB interface above it and sends the tty to the Bluetooth, USB or
 * UART description. Names come from udev's database first, then the USB device's own attributes,
 * then the driver, then the tty name. The results are sorted by tty name and only their DeviceInfo
 * is handed back.
 */
#include "platform/SysfsSerialPorts.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>

#include "platform/SmallFiles.h"

namespace platform {
namespace {

// Keeps the tty name beside its description only so the list can be sorted by it.
struct NamedPort {
  std::string tty;
  DeviceInfo info;
};

bool StartsWith(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsUsbTtyName(std::string_view tty) { return StartsWith(tty, "ttyACM") || StartsWith(tty, "ttyUSB"); }
// "rfcomm" is 6 characters: "rfcomm0" matches, "rfcomm" alone does not, since AllDigits refuses an
// empty rest.
bool IsRfcommName(std::string_view tty) { return StartsWith(tty, "rfcomm") && AllDigits(tty.substr(6)); }

// Consoles, virtual terminals and the pty multiplexer are never serial ports; knowing them by name spares a
// readlink for each of the many virtual terminals.
bool IsTerminalName(std::string_view tty) {
  // Only "tty" plus digits, such as "tty0" or "tty63"; "ttyS0" does not match because 'S' is not a
  // digit.
  return tty == "tty" || tty == "console" || tty == "ptmx" || (StartsWith(tty, "tty") && AllDigits(tty.substr(3)));
}

// "1-2:1.0": a USB interface (bus-ports:configuration.interface).
bool IsUsbInterfaceName(std::string_view name) {
  // Example: "1-2:1.0" starts with a digit, has '-' at 1 before the colon at 3, and a '.' after
  // it; "1-2" fails because it has no colon.
  const std::size_t colon = name.find(':');
  return !name.empty() && name.front() >= '0' && name.front() <= '9' && name.find('-') < colon &&
         colon != std::string_view::npos && name.find('.', colon) != std::string_view::npos;
}

// The sysfs directory of the tty: its class link's target, made absolute under the sysfs root.
std::string ResolveUnder(const std::string& linkDirectory, const std::string& target) {
  if (!target.empty() && target.front() == '/') return target;
  std::string base = linkDirectory;
  std::string_view rest = target;
  // Each leading "../" drops one trailing component of the base; a base without a slash keeps its
  // size, since min picks it over npos.
  while (StartsWith(rest, "../")) {
    base.resize(std::min(base.size(), base.find_last_of('/')));
    rest.remove_prefix(3);
  }
  return base + "/" + std::string(rest);
}

// The USB device above a tty: the directory that holds the tty's USB interface. Empty when there is none.
std::string UsbDeviceAbove(const std::string& ttyDirectory) {
  std::size_t end = ttyDirectory.size();
  // Walks the components from last to first; for ".../1-2/1-2:1.0/tty/ttyACM0" the first interface
  // found is "1-2:1.0", so ".../1-2" comes back.
  while (end != 0 && end != std::string::npos) {
    const std::size_t slash = ttyDirectory.find_last_of('/', end - 1);
    if (slash == std::string::npos) break;
    if (IsUsbInterfaceName(std::string_view(ttyDirectory).substr(slash + 1, end - slash - 1))) {
      return ttyDirectory.substr(0, slash);
    }
    end = slash;
  }
  return {};
}

std::string DriverOf(const std::string& ttyDirectory) {
  const auto link = ReadLink(ttyDirectory + "/device/driver");
  return link ? BaseName(*link) : std::string();
}

// The value of `key` in a udev data file's "E:<key>=<value>" lines; empty when there is none.
std::string UdevProperty(const std::string& data, std::string_view key) {
  const std::string wanted = "E:" + std::string(key) + "=";
  std::size_t at = data.find(wanted);
  while (at != std::string::npos && at != 0 && data[at - 1] != '\n') at = data.find(wanted, at + 1);
  if (at == std::string::npos) return {};
  const std::size_t start = at + wanted.size();
  // On a last line without a newline, find gives npos and substr takes the rest of the data.
  return data.substr(start, data.find('\n', start) - start);
}

// udev keeps the USB ID database's names of a tty in its data file "c<major>:<minor>".
std::string UdevData(const std::string& ttyDirectory, const std::string& udevDataRoot) {
  // The tty's dev attribute holds "<major>:<minor>", which names udev's data file.
  const std::string device = ReadTrimmed(ttyDirectory + "/dev");
  if (device.empty()) return {};
  return ReadSmallFile(udevDataRoot + "/c" + device, 16384).value_or("");
}

std::string JoinWords(const std::string& a, const std::string& b) {
  // When one side is empty the other comes back alone, with no stray space.
  if (a.empty() || b.empty()) return a + b;
  return a + " " + b;
}

DeviceInfo Described(const std::string& tty, const std::string& maker, const std::string& product,
                     const std::string& driver) {
  std::string words = JoinWords(maker, product);
  // Example: no maker, no product and driver d give the name "d (/dev/<tty>)" and the description
  // d.
  if (words.empty()) words = driver.empty() ? tty : driver;
  return {words + " (/dev/" + tty + ")", product.empty() ? driver : product};
}

DeviceInfo DescribeUsbPort(const std::string& tty, const std::string& ttyDirectory, const std::string& usbDevice,
                           const std::string& udevDataRoot) {
  const std::string udev = UdevData(ttyDirectory, udevDataRoot);
  std::string maker = UdevProperty(udev, "ID_VENDOR_FROM_DATABASE");
  std::string product = UdevProperty(udev, "ID_MODEL_FROM_DATABASE");
  if (maker.empty()) maker = ReadTrimmed(usbDevice + "/manufacturer");
  if (product.empty()) product = ReadTrimmed(usbDevice + "/product");
  // The driver is read only when there is no product, the only case in which Described uses it.
  return Described(tty, maker, product, product.empty() ? DriverOf(ttyDirectory) : std::string());
}

// A UART node without a UART behind it reads type 0; the system console's port is not ours to test on.
std::optional<DeviceInfo> DescribeUart(const std::string& tty, const std::string& ttyDirectory) {
  const std::string type = ReadTrimmed(ttyDirectory + "/type");
  // An empty type means the attribute is missing or unreadable.
  if (type.empty() || type == "0") return std::nullopt;
  if (ReadTrimmed(ttyDirectory + "/console") == "Y") return std::nullopt;
  return Described(tty, "", "", DriverOf(ttyDirectory));
}

std::optional<DeviceInfo> Describe(const std::string& classDirectory, const std::string& tty, SerialPortKind kind,
                                   const std::string& udevDataRoot) {
  if (kind == SerialPortKind::Bluetooth) {
    if (!IsRfcommName(tty)) return std::nullopt;
    return DeviceInfo{"Bluetooth serial port (/dev/" + tty + ")", "rfcomm"};
  }
  // rfcomm ttys belong only to the Bluetooth kind, so the other kinds skip them.
  if (IsTerminalName(tty) || IsRfcommName(tty)) return std::nullopt;
  // Built-in ports skip USB tty names before any readlink.
  if (kind == SerialPortKind::BuiltIn && IsUsbTtyName(tty)) return std::nullopt;
  const std::string link = classDirectory + "/" + tty;
  const auto target = ReadLink(link);
  // Ttys under devices/virtual, such as ptys, and ttys whose class link cannot be read are left
  // out.
  if (!target || target->find("/devices/virtual/") != std::string::npos) return std::nullopt;
  const std::string ttyDirectory = ResolveUnder(classDirectory, *target);
  const std::string usbDevice = UsbDeviceAbove(ttyDirectory);
  if (kind == SerialPortKind::Usb) {
    if (usbDevice.empty()) return std::nullopt;
    return DescribeUsbPort(tty, ttyDirectory, usbDevice, udevDataRoot);
  }
  // For the built-in kind, a tty with a USB device above it is left out.
  if (!usbDevice.empty()) return std::nullopt;
  return DescribeUart(tty, ttyDirectory);
}

}  // namespace

bool ListSerialPorts(const std::string& sysfsRoot, const std::string& udevDataRoot, SerialPortKind kind,
                     std::vector<DeviceInfo>& out) {
  out.clear();
  const std::string classDirectory = sysfsRoot + "/class/tty";
  auto ttys = ListDirectory(classDirectory);
  // A missing tty class counts as success with an empty list; any other listing failure returns
  // false.
  if (!ttys) return errno == ENOENT;
  std::vector<NamedPort> ports;
  for (const std::string& tty : *ttys) {
    if (auto info = Describe(classDirectory, tty, kind, udevDataRoot)) ports.push_back({tty, std::move(*info)});
  }
  // Sorted by tty name, so "ttyUSB2" comes before "ttyUSB10".
  std::sort(ports.begin(), ports.end(), [](const NamedPort& a, const NamedPort& b) { return NaturalLess(a.tty, b.tty); });
  for (NamedPort& port : ports) out.push_back(std::move(port.info));
  return true;
}

}  // namespace platform
