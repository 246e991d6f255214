/*
 * Reads small files and directory listings whole and bounded, and orders names by the value of
 * their digit runs. ReadSmallFile reads in chunks up to a cap and stops at the first short read;
 * ReadTrimmed builds on it and drops trailing white space. ReadLink and ListDirectory return
 * nothing instead of a partial result.
 */
#include "platform/SmallFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/FileDescriptor.h"

namespace platform {
namespace {

// Lets ListDirectory's unique_ptr close the directory on every return.
struct DirectoryCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t maxBytes) {
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (file.get() < 0) return std::nullopt;
  std::string text;
  std::array<char, 4096> chunk;
  // Text longer than maxBytes is cut at the cap without notice: once the cap is reached the loop
  // ends without another read.
  while (text.size() < maxBytes) {
    const std::size_t wanted = std::min(chunk.size(), maxBytes - text.size());
    const ssize_t got = ::read(file.get(), chunk.data(), wanted);
    // An interrupted read is retried with the same request.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    text.append(chunk.data(), static_cast<std::size_t>(got));
    // A short read is the end of these files (sysfs hands over an attribute in one read): asking again
    // would only cost a call that returns nothing.
    if (static_cast<std::size_t>(got) < wanted) break;
  }
  return text;
}

std::string ReadTrimmed(const std::string& path) {
  std::string text = ReadSmallFile(path).value_or("");
  // Example: "9600\n" gives index 3 and a size of 4, so "9600"; an empty or all-blank text gives
  // npos and so size 0.
  const std::size_t end = text.find_last_not_of(" \t\r\n");
  text.resize(end == std::string::npos ? 0 : end + 1);
  return text;
}

std::optional<std::string> ReadLink(const std::string& path) {
  std::array<char, 4096> target{};
  const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
  // A length that fills the whole buffer may be a cut-off target, so it is refused.
  if (length < 0 || static_cast<std::size_t>(length) >= target.size()) return std::nullopt;
  return std::string(target.data(), static_cast<std::size_t>(length));
}

std::optional<std::vector<std::string>> ListDirectory(const std::string& path) {
  const std::unique_ptr<DIR, DirectoryCloser> dir(::opendir(path.c_str()));
  if (!dir) return std::nullopt;
  std::vector<std::string> names;
  // readdir returns null both at the end and on an error, so errno must start at 0 for the check
  // below to tell them apart.
  errno = 0;
  while (const dirent* entry = ::readdir(dir.get())) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      names.emplace_back(entry->d_name);
    }
  }
  if (errno != 0) return std::nullopt;
  return names;
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  // Without a slash the whole path comes back; a trailing slash gives an empty name.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool NaturalLess(const std::string& a, const std::string& b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    // Outside a pair of digit runs, characters compare one by one.
    if (!IsDigit(a[i]) || !IsDigit(b[j])) {
      if (a[i] != b[j]) return a[i] < b[j];
      ++i;
      ++j;
      continue;
    }
    while (i + 1 < a.size() && a[i] == '0' && IsDigit(a[i + 1])) ++i;
    while (j + 1 < b.size() && b[j] == '0' && IsDigit(b[j + 1])) ++j;
    std::size_t endA = i;
    std::size_t endB = j;
    while (endA < a.size() && IsDigit(a[endA])) ++endA;
    while (endB < b.size() && IsDigit(b[endB])) ++endB;
    // Without leading zeros, a longer run of digits is a larger number; runs of equal length compare as text.
    if (endA - i != endB - j) return endA - i < endB - j;
    const int order = a.compare(i, endA - i, b, j, endB - j);
    if (order != 0) return order < 0;
    i = endA;
    j = endB;
  }
  // With equal prefixes the shorter rest comes first, so "tty1" comes before "tty1a".
  if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
  // Example: "tty01" and "tty1" compare equal in the loop, and here '0' < '1' puts "tty01" first.
  return a < b;  // a total order even where runs differed only in leading zeros
}

}  // namespace platform
