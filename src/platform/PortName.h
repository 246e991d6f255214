#pragma once
// Port names: what the user types or the lookup finds, turned into a device path, and the check that keeps
// opening such a path harmless.
#include <string>

namespace platform {

// A name holding "/" is a device path as given; "COMn" (n >= 1, any letter case) is /dev/ttyS<n-1>;
// any other name is looked up in /dev.
std::string ResolvePortPath(const std::string& name);

// True when `path` may be opened as a serial port: a character device of the tty class that is not the
// controlling terminal (/dev/tty), the console, /dev/ptmx, a virtual console, or the system console's port.
// On false, `reason` gets an errno value (ENOENT, ENOTTY, EACCES, ...). Nothing is opened to find out.
bool IsSafeSerialPath(const std::string& path, int& reason, const std::string& sysfsRoot = "/sys");

}  // namespace platform
