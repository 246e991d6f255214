#pragma once
// Reading the small text files of sysfs, udev's database and the board registry: whole, bounded, and without
// following anything a caller did not ask to follow.
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Up to `maxBytes` of the file at `path`; nothing when it cannot be opened or read.
std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t maxBytes = 4096);

// The file's text without trailing white space (sysfs ends its values with a newline); empty when unreadable.
std::string ReadTrimmed(const std::string& path);

// The target of a symbolic link; nothing when `path` is not one.
std::optional<std::string> ReadLink(const std::string& path);

// The names in a directory, without "." and ".."; nothing when it cannot be listed (errno tells why).
std::optional<std::vector<std::string>> ListDirectory(const std::string& path);

// The last component of a path.
std::string BaseName(const std::string& path);

// Orders names as people expect: runs of digits by their value, so "ttyACM2" comes before "ttyACM10".
bool NaturalLess(const std::string& a, const std::string& b);

}  // namespace platform
