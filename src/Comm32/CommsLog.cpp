#include "Comm32/CommsLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

#include "Comm32/Misc.h"

namespace {

constexpr std::size_t kMaxLineLength = 1023;
constexpr std::size_t kFlushThreshold = 4096;

std::string ErrorText(int errorCode) {
  return FormatLastError(static_cast<std::uint32_t>(errorCode)).value_or("out of memory");
}

// The log file: lines gather in a buffer and go out when it fills and at close.
class LogFileWriter {
 public:
  LogFileWriter() = default;
  LogFileWriter(const LogFileWriter&) = delete;
  LogFileWriter& operator=(const LogFileWriter&) = delete;
  ~LogFileWriter() { Release(); }

  bool IsOpen() const { return fd_ >= 0; }

  void Open(const std::string& name) {
    Release();
    // O_NONBLOCK only for the open itself, so a FIFO without a reader fails instead of hanging.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
    if (fd < 0) {
      const int err = errno;
      throw EInOutError(err, "Cannot create log file " + name + ": " + ErrorText(err));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    fd_ = fd;
    buffer_.clear();
    buffer_.reserve(kFlushThreshold + kMaxLineLength + 2);
  }

  // Flushes and closes an open file; it is closed even when the flush fails. Returns 0 or the errno.
  int Close() {
    int err = Flush();
    if (::close(fd_) != 0 && err == 0) err = errno;
    fd_ = -1;
    return err;
  }

  void FlushQuietly() noexcept {
    if (IsOpen()) Flush();
  }

  // Never raises: a line that cannot be kept or written is lost.
  void WriteLine(std::string_view text) noexcept {
    if (!IsOpen()) return;
    try {
      buffer_.append(text);
      buffer_.append("\r\n");
    } catch (...) {
      return;
    }
    if (buffer_.size() >= kFlushThreshold) Flush();
  }

 private:
  int Flush() noexcept {
    std::string_view rest(buffer_);
    int err = 0;
    while (!rest.empty()) {
      const ssize_t written = ::write(fd_, rest.data(), rest.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        err = errno;
        break;
      }
      rest.remove_prefix(static_cast<std::size_t>(written));
    }
    buffer_.clear();
    return err;
  }

  void Release() noexcept {
    if (IsOpen()) Close();
  }

  int fd_ = -1;
  std::string buffer_;
};

// Mirrors !fileName.empty(), for the check without the lock; constant-initialised, so it needs no guard.
constinit std::atomic<bool> loggingOn{false};

struct LogState {
  std::mutex mutex;
  std::string fileName;
  LogFileWriter file;
};

// Never destroyed: threads may still log while the program's statics go away (a component destroyed at exit
// stops its threads, which log on their way out). What is still buffered goes out when the program ends.
LogState& State() {
  union Immortal {
    Immortal() : state() {}
    ~Immortal() {}
    LogState state;
  };
  static Immortal immortal;
  [[maybe_unused]] static const int flushAtExit = std::atexit([] {
    std::lock_guard lock(immortal.state.mutex);
    immortal.state.file.FlushQuietly();
  });
  return immortal.state;
}

}  // namespace

std::string LogFileName() {
  LogState& state = State();
  std::lock_guard lock(state.mutex);
  return state.fileName;
}

void SetLogFileName(const std::string& name) {
  LogState& state = State();
  std::lock_guard lock(state.mutex);
  state.fileName = name;
  loggingOn.store(!name.empty(), std::memory_order_release);
}

void LogMessage(const char* text) {
  if (!loggingOn.load(std::memory_order_acquire)) return;
  LogState& state = State();
  std::lock_guard lock(state.mutex);
  if (state.fileName.empty()) return;
  state.file.WriteLine(text ? std::string_view(text) : std::string_view());
}

void LogMessage(const std::string& text) { LogMessage(text.c_str()); }

void LogLastError(std::uint32_t code, const char* prefix) {
  const std::string_view head = prefix ? prefix : "";
  try {
    const std::optional<std::string> text = FormatLastError(code);
    if (!text) {
      LogMessage(std::string(head) + " Out of memory");
      return;
    }
    std::string line;
    line.reserve(head.size() + text->size() + 32);
    line.append(head).append("GetLastError returned: ").append("\"").append(*text).append("\"");
    if (line.size() > kMaxLineLength) line.resize(kMaxLineLength);
    LogMessage(line);
  } catch (...) {
    // Logging never raises; the line is lost.
  }
}

void OpenLogFile(const std::string& name) {
  LogState& state = State();
  std::lock_guard lock(state.mutex);
  state.file.Open(name);
}

void CloseLogFile() {
  LogState& state = State();
  std::lock_guard lock(state.mutex);
  if (!state.file.IsOpen()) throw EInOutError(EBADF, "Log file not open");
  const int err = state.file.Close();
  if (err != 0) throw EInOutError(err, "Cannot close log file: " + ErrorText(err));
}
