#pragma once
// What the reader and writer tests share: a scripted port, a stop event, a notification window served by a
// plain message loop, a real comms log file to read the lines back from, and the debugger output.
//
// Every hang-up request is also marked in the comms log at the moment it is posted, so one file shows the
// order of log lines and hang-up requests as the thread made them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "Comm32/CommMessages.h"
#include "Comm32/CommsLog.h"
#include "Comm32/LinkThread.h"
#include "Comm32/Misc.h"
#include "FaultPort.h"
#include "platform/DebugOutput.h"
#include "platform/NotifyWindow.h"
#include "comm32/LogReset.h"

namespace testing_support {

inline constexpr const char* kHangUpMark = "<WM_COMMHANGUP posted>";
// Long enough never to fire on a loaded machine; only a guard against hangs.
inline constexpr std::uint32_t kHangGuardMs = 10000;
// An error no step of the threads treats specially.
inline constexpr platform::ErrorCode kOtherError = EINVAL;

// The lines of a comms log file without their CR LF; `unterminated` gets how many bytes follow the last one.
inline std::vector<std::string> ReadLogLines(const std::string& path, std::size_t* unterminated = nullptr) {
  std::ifstream file(path, std::ios::binary);
  const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = content.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(content.substr(start, end - start));
  }
  if (unterminated != nullptr) *unterminated = content.size() - start;
  return lines;
}

// One expected log line: the whole text, or (for a line whose error text does not matter) its start.
struct LogLine {
  std::string text;
  bool prefixOnly = false;

  friend std::ostream& operator<<(std::ostream& out, const LogLine& line) {
    return out << '"' << line.text << (line.prefixOnly ? "...\"" : "\"");
  }
};

inline LogLine Line(std::string text) { return {std::move(text), false}; }
inline LogLine HangUp() { return Line(kHangUpMark); }
// A line logged with the text of `code`.
inline LogLine ErrorLine(const std::string& prefix, platform::ErrorCode code) {
  return {prefix + "GetLastError returned: \"" + FormatLastError(code).value_or("") + "\"", false};
}
// A line logged with whatever error code the thread held at that moment.
inline LogLine AnyErrorLine(const std::string& prefix) { return {prefix + "GetLastError returned: \"", true}; }

inline bool Matches(const LogLine& expected, const std::string& actual) {
  return expected.prefixOnly ? actual.starts_with(expected.text) : actual == expected.text;
}

inline ::testing::AssertionResult LogIs(const std::vector<std::string>& actual, const std::vector<LogLine>& expected) {
  bool same = actual.size() == expected.size();
  for (std::size_t i = 0; same && i < actual.size(); ++i) same = Matches(expected[i], actual[i]);
  if (same) return ::testing::AssertionSuccess();
  std::ostringstream text;
  text << "expected:\n";
  for (const LogLine& line : expected) text << "  " << line << "\n";
  text << "actual:\n";
  for (const std::string& line : actual) text << "  \"" << line << "\"\n";
  return ::testing::AssertionFailure() << text.str();
}

struct Delivered {
  std::uint32_t message = 0;
  std::uint32_t wParam = 0;
  std::vector<std::uint8_t> block;
};

// Forwards to the message loop's window; marks hang-up requests in the log, and can refuse data or take data
// as the moment to set the stop event.
class RecordingWindow final : public platform::NotifyWindow {
 public:
  explicit RecordingWindow(std::shared_ptr<platform::NotifyWindow> inner) : inner_(std::move(inner)) {}

  bool Post(platform::Message message) override {
    if (message.message == WM_COMMHANGUP) LogMessage(kHangUpMark);
    if (message.message == WM_COMMDATA) {
      if (stopOnData != nullptr) stopOnData->Set();
      if (refuseData.load()) return false;
    }
    return inner_->Post(std::move(message));
  }

  std::atomic<bool> refuseData{false};
  platform::Event* stopOnData = nullptr;  // set before the thread starts

 private:
  std::shared_ptr<platform::NotifyWindow> inner_;
};

class ThreadHarness {
 public:
  ThreadHarness()
      : logPath_(UniqueLogPath()),
        stop(platform::Event::Create(false)),
        window(std::make_shared<RecordingWindow>(loop_.CreateNotifyWindow([this](platform::Message& m) {
          delivered_.push_back({m.message, m.wParam, {m.block.data(), m.block.data() + m.block.size()}});
        }))) {
    OpenLogFile(logPath_);
    SetLogFileName(logPath_);
    previousSink_ = platform::SetDebugSink([this](const std::string& text) {
      std::lock_guard lock(debugMutex_);
      debug_.push_back(text);
    });
  }

  ~ThreadHarness() {
    platform::SetDebugSink(previousSink_);
    SetLogFileName("");
    if (!logClosed_) CloseLogIfOpen();
    std::error_code ignored;
    std::filesystem::remove(logPath_, ignored);
  }

  void Configure(TLinkThread& thread) {
    thread.FCommFile = &port;
    thread.FCloseEvent = stop.get();
    thread.FNotifyWindow = window;
  }

  // Closes the log (the thread must have ended) and returns its lines without their CR LF.
  std::vector<std::string> LogLines() {
    CloseLogFile();
    logClosed_ = true;
    std::size_t unterminated = 0;
    std::vector<std::string> lines = ReadLogLines(logPath_, &unterminated);
    EXPECT_EQ(unterminated, 0u) << "a line without CR LF at the end of the log";
    return lines;
  }

  // Runs the messages posted so far on this thread and returns everything delivered until now.
  const std::vector<testing_support::Delivered>& Posted() {
    loop_.DispatchPending();
    return delivered_;
  }

  std::vector<std::string> DebugLines() {
    std::lock_guard lock(debugMutex_);
    return debug_;
  }

 private:
  static std::string UniqueLogPath() {
    static int counter = 0;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info != nullptr ? info->name() : "test";
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    return (std::filesystem::temp_directory_path() /
            ("comm32-threads-" + name + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".log"))
        .string();
  }

  std::string logPath_;
  bool logClosed_ = false;
  platform::PlainMessageLoop loop_;
  std::vector<testing_support::Delivered> delivered_;
  std::mutex debugMutex_;
  std::vector<std::string> debug_;
  platform::DebugSink previousSink_;

 public:
  FaultPort port;
  std::unique_ptr<platform::Event> stop;
  std::shared_ptr<RecordingWindow> window;
};

}  // namespace testing_support
