/*
 * Checks that LogMessage and LogLastError lines reach the file only while a name is set and a file
 * is open, each line ending in CR LF. The fixture closes any log left open before and after each
 * test and clears the name, so no test inherits another's file. Tests read the file back only
 * after CloseLogFile. Open and close failures raise EInOutError carrying the errno, and a failed
 * write shows up only when the log is closed.
 */
#include "Comm32/CommsLog.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Comm32/Misc.h"
#include "TempDir.h"
#include "platform/ErrorCodes.h"
#include "comm32/LogReset.h"

namespace {

class CommsLogTest : public ::testing::Test {
 protected:
  // Starts with no open log, whatever an earlier test left behind.
  void SetUp() override { CloseLogIfOpen(); }
  void TearDown() override {
    CloseLogIfOpen();
    // An empty name turns logging off, as the test that logs with the file still open shows.
    SetLogFileName("");
  }

  // Logging on into a fresh file.
  void StartLog() {
    // Both steps are needed: a name alone opens nothing, and an open file takes no lines while the
    // name is empty.
    SetLogFileName(path_);
    OpenLogFile(path_);
  }
  std::string FinishLog() {
    // Closing first puts the buffered lines into the file, so the read sees all of them.
    CloseLogFile();
    return ReadWholeFile(path_);
  }

  // Declared before path_, so the directory is already built when path_ is made from it.
  TempDir dir_;
  std::string path_ = dir_.File("comms.log");
};

struct LineCase {
  std::uint32_t code;
  const char* prefix;
  std::string line;
};

TEST_F(CommsLogTest, LastErrorLinesTakeThePrefixAndTextLiterally) {
  const std::string twoThousand(2000, 'x');
  // Each line is the prefix, then the error text in quotes. A null prefix adds nothing, and
  // percent signs are copied rather than formatted. A code without a text gets a fallback that
  // shows the code in decimal, so 0x80000005 appears as 2147483653. A 2000-character prefix is cut
  // to a 1023-character line.
  const std::vector<LineCase> cases = {
      {EACCES, "Unable to CreateEvent: ", "Unable to CreateEvent: GetLastError returned: \"Permission denied\""},
      {EAGAIN, "Unable to create Read thread",
       "Unable to create Read threadGetLastError returned: \"Resource temporarily unavailable\""},
      {EACCES, nullptr, "GetLastError returned: \"Permission denied\""},
      {100000, "Read: ",
       "Read: GetLastError returned: \"FormatMessage failed on error 100000 for the following reason: 22\""},
      {0x80000005u, "", "GetLastError returned: \"FormatMessage failed on error 2147483653 for the following "
                        "reason: 22\""},
      {EACCES, "100% %s %n %1: ", "100% %s %n %1: GetLastError returned: \"Permission denied\""},
      {EACCES, twoThousand.c_str(), std::string(1023, 'x')},
  };
  StartLog();
  std::string expected;
  for (const LineCase& c : cases) {
    LogLastError(c.code, c.prefix);
    expected += c.line + "\r\n";
  }
  EXPECT_EQ(FinishLog(), expected);
}

TEST_F(CommsLogTest, LastErrorWithoutTextLogsOutOfMemory) {
  StartLog();
  // Makes the error text unavailable; the expected output shows both calls below logging their
  // prefix followed by " Out of memory", so a null prefix leaves just the leading space.
  comm32::testing::FailFormatLastError(2);
  LogLastError(EACCES, "LocalAlloc: ");
  LogLastError(EACCES, nullptr);
  EXPECT_EQ(FinishLog(), "LocalAlloc:  Out of memory\r\n Out of memory\r\n");
}

TEST_F(CommsLogTest, MessageEndsAtItsFirstZeroByte) {
  StartLog();
  // The std::string holds 12 bytes with a zero at index 4, so only "kept" is logged; an empty
  // message still gives a bare CR LF.
  LogMessage(std::string("kept\0dropped", 12));
  LogMessage("");
  EXPECT_EQ(FinishLog(), "kept\r\n\r\n");
}

TEST_F(CommsLogTest, NothingIsWrittenWhileLoggingIsOffEvenWithTheFileOpen) {
  StartLog();
  // The file stays open, but the cleared name stops both kinds of line.
  SetLogFileName("");
  LogMessage("lost");
  LogLastError(EACCES, "lost: ");
  EXPECT_EQ(FinishLog(), "");
}

TEST_F(CommsLogTest, LinesWithoutAnOpenFileAreLostQuietly) {
  SetLogFileName(path_);
  LogMessage("lost");
  LogLastError(EACCES, "lost: ");
  // A name without OpenLogFile writes nowhere, so the file is never even created.
  EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(CommsLogTest, OpeningReplacesAnEarlierFile) {
  WriteWholeFile(path_, "from an earlier run\r\n");
  StartLog();
  LogMessage("new");
  // The stale content is gone, so opening truncates rather than appends.
  EXPECT_EQ(FinishLog(), "new\r\n");
}

TEST_F(CommsLogTest, LinesFromSeveralThreadsStayWhole) {
  constexpr int kThreads = 4;
  constexpr int kLines = 3000;
  StartLog();
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) {
        // Lengths vary so lines straddle every buffer boundary.
        LogMessage("thread " + std::to_string(t) + " line " + std::to_string(i) + " " + std::string(i % 97, '.'));
      }
    });
  }
  for (std::thread& w : writers) w.join();

  std::istringstream content(FinishLog());
  std::vector<int> nextLine(kThreads, 0);
  std::string line;
  int count = 0;
  // getline splits at LF only, so each line must still end in the CR of its CR LF; a torn or
  // merged line would fail the sscanf, the per-thread order check or the exact comparison.
  while (std::getline(content, line)) {
    ASSERT_FALSE(line.empty());
    ASSERT_EQ(line.back(), '\r') << line;
    int t = -1;
    int i = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d", &t, &i), 2) << line;
    ASSERT_TRUE(t >= 0 && t < kThreads) << line;
    ASSERT_EQ(i, nextLine[t]) << "lines of one thread out of order";
    ASSERT_EQ(line, "thread " + std::to_string(t) + " line " + std::to_string(i) + " " + std::string(i % 97, '.') +
                        "\r");
    ++nextLine[t];
    ++count;
  }
  EXPECT_EQ(count, kThreads * kLines);
}

TEST_F(CommsLogTest, LinesStillBufferedGoOutWhenTheProgramEnds) {
  // The child exits without closing the log; finding the line in the file shows that the exit path
  // flushes what was still buffered.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SetLogFileName(path_);
    OpenLogFile(path_);
    LogMessage("left open at exit");
    std::exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadWholeFile(path_), "left open at exit\r\n");
}

struct OpenFailureCase {
  std::string name;
  std::string path;
  int errorCode;
};

TEST_F(CommsLogTest, FilesThatCannotBeCreatedRaiseWithTheirErrno) {
  const std::string regular = dir_.File("regular");
  WriteWholeFile(regular, "x");
  const std::vector<OpenFailureCase> cases = {
      {"a directory", dir_.File(""), EISDIR},
      {"below a regular file", regular + "/comms.log", ENOTDIR},
      {"in a missing directory", dir_.File("missing/comms.log"), ENOENT},
  };
  for (const OpenFailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      OpenLogFile(c.path);
      ADD_FAILURE() << "opened";
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.ErrorCode, c.errorCode);
    }
  }
  EXPECT_THROW(CloseLogFile(), EInOutError) << "a failed open leaves no file open";
}

TEST_F(CommsLogTest, ClosingWithNothingOpenRaises) {
  EXPECT_THROW(CloseLogFile(), EInOutError);
  StartLog();
  CloseLogFile();
  EXPECT_THROW(CloseLogFile(), EInOutError);
}

TEST_F(CommsLogTest, AWriteFailureSurfacesAtClose) {
  // /dev/full takes the open and refuses every byte: lines are lost quietly, the close reports it.
  SetLogFileName("/dev/full");
  OpenLogFile("/dev/full");
  LogMessage("lost");
  try {
    CloseLogFile();
    ADD_FAILURE() << "closed without error";
  } catch (const EInOutError& e) {
    // The errno of the refused write, ENOSPC from /dev/full, is the one the close carries.
    EXPECT_EQ(e.ErrorCode, ENOSPC);
  }
}

}  // namespace
