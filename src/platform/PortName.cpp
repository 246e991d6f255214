/*
 * Turns a port name into a device path and decides, from stat and sysfs alone, whether that path
 * may be opened as a serial port. CheckSerialPath refuses, in order: an empty path, a failing
 * stat, a non-character device, the auxiliary tty major and virtual consoles. A pty slave then
 * passes at once. Anything else must be listed in the sysfs tty class and must not be named tty,
 * console or ptmx or be marked as the system console. Each refusal writes an errno value to
 * `reason`, and IsSafeSerialPath wraps the check and drops the device number.
 */
#include "platform/PortName.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cctype>
#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/SerialPathCheck.h"

namespace platform {
namespace {

constexpr std::uint32_t kTtyMajor = 4;             // virtual consoles below minor 64, then ttyS*
constexpr std::uint32_t kVirtualConsoleMinors = 64;
constexpr std::uint32_t kTtyAuxMajor = 5;          // /dev/tty, /dev/console, /dev/ptmx
constexpr std::uint32_t kPtySlaveFirstMajor = 136;
constexpr std::uint32_t kPtySlaveLastMajor = 143;

// Accepts "COM" in any letter case followed only by digits, 4 to 12 characters in all, so at most
// nine digits. For example "com3" gives 3, while "COM", "COM0" and "COM1A" are refused.
bool IsComName(const std::string& name, unsigned long& number) {
  if (name.size() < 4 || name.size() > 12) return false;
  if (std::toupper(static_cast<unsigned char>(name[0])) != 'C' ||
      std::toupper(static_cast<unsigned char>(name[1])) != 'O' ||
      std::toupper(static_cast<unsigned char>(name[2])) != 'M') {
    return false;
  }
  number = 0;
  for (std::size_t i = 3; i < name.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
    number = number * 10 + static_cast<unsigned long>(name[i] - '0');
  }
  return number >= 1;
}

// A missing or unreadable file yields an empty string, which never equals "Y" and splits into no
// names.
std::string ReadFirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// The tty name sysfs gives the device, or empty when the device is not of the tty class.
std::string TtyClassName(const std::string& sysfsRoot, DeviceNumber device) {
  // sysfs keeps one symlink per character device, named major:minor; for a tty-class device its
  // target ends in a tty directory followed by the device's name.
  const std::string link =
      sysfsRoot + "/dev/char/" + std::to_string(device.major) + ":" + std::to_string(device.minor);
  char target[PATH_MAX];
  // readlink does not terminate the string, so one byte is held back and the returned length
  // builds the name; a missing link or an error gives an empty name.
  const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
  if (length <= 0) return {};
  const std::filesystem::path where(std::string(target, static_cast<std::size_t>(length)));
  if (where.parent_path().filename() != "tty") return {};
  return where.filename().string();
}

bool IsSystemConsole(const std::string& sysfsRoot, const std::string& ttyName) {
  // A tty counts as the system console when its own console attribute reads Y, or when its name is
  // among the whitespace-separated names in the console's active list.
  if (ReadFirstLine(sysfsRoot + "/class/tty/" + ttyName + "/console") == "Y") return true;
  std::istringstream active(ReadFirstLine(sysfsRoot + "/class/tty/console/active"));
  std::string name;
  while (active >> name) {
    if (name == ttyName) return true;
  }
  return false;
}

bool IsSpecialTerminal(DeviceNumber device) {
  if (device.major == kTtyAuxMajor) return true;
  return device.major == kTtyMajor && device.minor < kVirtualConsoleMinors;
}

bool IsPtySlave(DeviceNumber device) {
  return device.major >= kPtySlaveFirstMajor && device.major <= kPtySlaveLastMajor;
}

}  // namespace

std::string ResolvePortPath(const std::string& name) {
  // Any slash marks a path already. "COM1" becomes /dev/ttyS0 because COM numbering starts at 1
  // and ttyS at 0, and an empty name is returned as is rather than becoming "/dev/".
  if (name.find('/') != std::string::npos) return name;
  unsigned long number = 0;
  if (IsComName(name, number)) return "/dev/ttyS" + std::to_string(number - 1);
  if (name.empty()) return name;
  return "/dev/" + name;
}

bool CheckSerialPath(const std::string& path, const std::string& sysfsRoot, int& reason, DeviceNumber& device) {
  if (path.empty()) {
    reason = ENOENT;
    return false;
  }
  struct stat info {};
  // stat follows symlinks, so a link to a console is judged by the device it points at.
  if (::stat(path.c_str(), &info) != 0) {
    reason = errno;
    return false;
  }
  if (!S_ISCHR(info.st_mode)) {
    reason = ENOTTY;
    return false;
  }
  // The device number is filled in before the special-terminal checks, so the caller gets it even
  // when the path is refused.
  device = {::major(info.st_rdev), ::minor(info.st_rdev)};
  if (IsSpecialTerminal(device)) {
    reason = EACCES;
    return false;
  }
  // Pty slaves are accepted without the sysfs lookup.
  if (IsPtySlave(device)) return true;
  const std::string ttyName = TtyClassName(sysfsRoot, device);
  if (ttyName.empty()) {
    reason = ENOTTY;
    return false;
  }
  if (ttyName == "tty" || ttyName == "console" || ttyName == "ptmx" || IsSystemConsole(sysfsRoot, ttyName)) {
    reason = EACCES;
    return false;
  }
  return true;
}

bool IsSafeSerialPath(const std::string& path, int& reason, const std::string& sysfsRoot) {
  DeviceNumber device;
  return CheckSerialPath(path, sysfsRoot, reason, device);
}

}  // namespace platform
