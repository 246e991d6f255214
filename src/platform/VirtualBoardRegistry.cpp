#include "platform/VirtualBoardRegistry.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "platform/FileDescriptor.h"
#include "platform/SmallFiles.h"

namespace platform {
namespace {

constexpr std::string_view kSuffix = ".port";
constexpr std::size_t kMaxFileBytes = 4096;

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// A process id as written by a board: digits only, within a pid's range. 0 when it is anything else, so that
// kill() is never asked about a process group or every process.
std::int64_t ParsePid(const std::string& text) {
  if (text.empty() || text.size() > 10) return 0;
  std::int64_t pid = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    pid = pid * 10 + (c - '0');
  }
  return pid <= 0x7fffffff ? pid : 0;
}

VirtualBoard ParseRegistration(const std::string& text) {
  VirtualBoard board;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos) {
      const std::string key = line.substr(0, equals);
      std::string value = line.substr(equals + 1);
      if (key == "name") board.name = std::move(value);
      if (key == "path") board.path = std::move(value);
      if (key == "pid") board.pid = ParsePid(value);
    }
    start = end + 1;
  }
  return board;
}

bool ProcessAlive(std::int64_t pid) {
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

bool IsCharacterDevice(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISCHR(status.st_mode);
}

bool OwnedByMe(const struct stat& status) { return status.st_uid == ::geteuid(); }

// The registration's text, if it is a regular file of ours; a planted file in a shared /tmp is not believed.
std::optional<std::string> ReadOwnFile(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || !OwnedByMe(status)) return std::nullopt;
  return ReadSmallFile(path, kMaxFileBytes);
}

bool Usable(const VirtualBoard& board) {
  return !board.name.empty() && !board.path.empty() && board.path.front() == '/' && board.pid > 0 &&
         ProcessAlive(board.pid) && IsCharacterDevice(board.path);
}

// A level that is missing is made private to this user. The parent of the ports directory may already
// exist as anything (a test's temporary directory); the ports directory itself must be ours, no link, and
// writable by no one else, so that no one can plant boards in it.
int MakeDirectory(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  return 0;
}

int MakePortsDirectory(const std::string& path) {
  if (int error = MakeDirectory(path); error != 0) return error;
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return errno;
  if (!S_ISDIR(status.st_mode) || !OwnedByMe(status) || (status.st_mode & 0022) != 0) return EPERM;
  return 0;
}

std::string RegistrationText(const VirtualBoard& board) {
  return "name=" + board.name + "\npath=" + board.path + "\npid=" + std::to_string(board.pid) + "\n";
}

int WriteWhole(int fd, const std::string& text) {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t done = ::write(fd, text.data() + written, text.size() - written);
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) return errno;
    written += static_cast<std::size_t>(done);
  }
  return 0;
}

// Readers must never see half a file: write a hidden temporary, then rename it into place.
int WriteAtomically(const std::string& file, const std::string& text) {
  const std::size_t slash = file.find_last_of('/');
  const std::string temporary = file.substr(0, slash + 1) + "." + file.substr(slash + 1) + ".tmp";
  int error = 0;
  {
    const FileDescriptor out(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!out.valid()) return errno;
    error = WriteWhole(out.get(), text);
  }
  if (error == 0 && ::rename(temporary.c_str(), file.c_str()) != 0) error = errno;
  if (error != 0) ::unlink(temporary.c_str());
  return error;
}

// Boards that were killed could not remove their files; the next board to register clears them away, so that
// they neither pile up nor, once their process id is reused, pass for live boards.
void RemoveDeadRegistrations(const std::string& directory) {
  const auto names = ListDirectory(directory);
  if (!names) return;
  for (const std::string& name : *names) {
    if (name.front() == '.' || !EndsWith(name, kSuffix)) continue;
    const std::string file = directory + "/" + name;
    const auto text = ReadOwnFile(file);
    if (!text) continue;
    const std::int64_t pid = ParseRegistration(*text).pid;
    if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) ::unlink(file.c_str());
  }
}

std::string ParentOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

}  // namespace

std::string VirtualBoardDirectory() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') return std::string(runtime) + "/serial-testbench/ports";
  return "/tmp/serial-testbench-" + std::to_string(::getuid()) + "/ports";
}

bool ReadVirtualBoards(const std::string& directory, std::vector<VirtualBoard>& out) {
  out.clear();
  struct stat status {};
  if (::stat(directory.c_str(), &status) != 0) return errno == ENOENT || errno == ENOTDIR;
  if (!S_ISDIR(status.st_mode) || !OwnedByMe(status)) return true;
  auto names = ListDirectory(directory);
  if (!names) return false;
  std::sort(names->begin(), names->end(), NaturalLess);
  for (const std::string& name : *names) {
    if (name.front() == '.' || !EndsWith(name, kSuffix)) continue;
    const auto text = ReadOwnFile(directory + "/" + name);
    if (!text) continue;
    VirtualBoard board = ParseRegistration(*text);
    if (Usable(board)) out.push_back(std::move(board));
  }
  return true;
}

std::unique_ptr<VirtualBoardRegistration> VirtualBoardRegistration::Create(const std::string& directory,
                                                                           const VirtualBoard& board, int& error) {
  const std::string parent = ParentOf(directory);
  error = parent.empty() ? 0 : MakeDirectory(parent);
  if (error == 0) error = MakePortsDirectory(directory);
  if (error != 0) return nullptr;
  RemoveDeadRegistrations(directory);
  const std::string file = directory + "/board-" + std::to_string(board.pid) + std::string(kSuffix);
  error = WriteAtomically(file, RegistrationText(board));
  if (error != 0) return nullptr;
  return std::unique_ptr<VirtualBoardRegistration>(new VirtualBoardRegistration(file));
}

VirtualBoardRegistration::~VirtualBoardRegistration() { ::unlink(file_.c_str()); }

}  // namespace platform
