/*
 * Drives TComm32 over a pty pair: opening and closing, bytes both ways, the comms log's contents,
 * and openings that fail. The fixture hands the component a CapturingHost, whose plain message
 * loop the test thread dispatches, so data and hang-up notices reach the handlers only while a
 * test dispatches. Failures are provoked by swapping in a port opener and by arming the
 * event-creation and thread-start faults from inside that opener, that is after the port is open.
 * SetUp and TearDown close any open log and clear its name so tests do not see each other's log.
 */
#include "Comm32/Comm32.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "Comm32/CommsLog.h"
#include "Comm32/ReadThread.h"
#include "Comm32/WriteThread.h"
#include "TempDir.h"
#include "platform/Event.h"
#include "platform/NotifyWindow.h"
#include "platform/WorkerThread.h"
#include "support/PtyPair.h"
#include "comm32/LogReset.h"

namespace {

// The exception texts the component raises when opening an already open port and when the port
// cannot be opened.
const std::string kAlreadyOpen = "Порт уже открыт";
const std::string kOpenFailed = "Ошибка открытия порта";

// The plain message loop, keeping a handle on the component's window so tests can post to it as the threads do.
class CapturingHost final : public platform::NotifyWindowHost {
 public:
  // Only a weak reference is kept, so the host never keeps the component's window alive; Post then
  // returns false once it is gone.
  std::shared_ptr<platform::NotifyWindow> CreateNotifyWindow(platform::WindowProc proc) override {
    auto window = loop.CreateNotifyWindow(std::move(proc));
    lastWindow = window;
    return window;
  }
  bool Post(std::uint32_t message, std::uint32_t wParam, platform::Block block = {}) {
    auto window = lastWindow.lock();
    return window && window->Post({message, wParam, std::move(block)});
  }

  platform::PlainMessageLoop loop;
  std::weak_ptr<platform::NotifyWindow> lastWindow;
};

class Comm32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    CloseLogIfOpen();
    // Each delivery is counted apart from the bytes, so a test can tell a dropped message from an
    // empty one.
    comm_.SetOnReceiveData([this](TComm32* sender, const std::uint8_t* bytes, std::uint16_t length) {
      EXPECT_EQ(sender, &comm_);
      received_.append(reinterpret_cast<const char*>(bytes), length);
      ++deliveries_;
    });
  }
  void TearDown() override {
    // ClosePort can raise EInOutError (a log named while open); it is swallowed so the log is
    // always reset afterwards.
    try {
      comm_.ClosePort();
    } catch (const EInOutError&) {
    }
    CloseLogIfOpen();
    SetLogFileName("");
  }


  // The line parameters the window uses, on the pty.
  void Configure(TComm32& comm) {
    comm.BaudRate = 19200;
    comm.Bits = 8;
    comm.StopBits = 1;
    comm.CommPort = pty_.slavePath();
    comm.ReadInterval = 1;
  }

  // Other exception types pass through and fail the test; a return without a raise yields a text
  // that never equals an expected message.
  std::string ExpectOpenFailure(TComm32& comm) {
    try {
      comm.OpenPort();
    } catch (const ECommsError& e) {
      return e.what();
    }
    return "no ECommsError";
  }

  std::string Receive(std::size_t count) {
    // Dispatching is what lets posted data reach the handler; after the 5000 ms limit whatever
    // arrived is returned and the comparison fails.
    host_.loop.DispatchUntil([&] { return received_.size() >= count; }, 5000);
    return received_;
  }

  // Bytes out through the component and back in from the other end, and the other way round.
  void ExpectTrafficBothWays(TComm32& comm, const std::string& out, const std::string& in) {
    ASSERT_TRUE(comm.WriteData(out.data(), static_cast<std::uint16_t>(out.size())));
    EXPECT_EQ(pty_.ReceiveText(out.size()), out);
    received_.clear();
    ASSERT_TRUE(pty_.Send(in));
    EXPECT_EQ(Receive(in.size()), in);
  }

  TempDir dir_;
  std::string logPath_ = dir_.File("comms.log");
  testbench::PtyPair pty_;
  CapturingHost host_;
  TComm32 comm_{host_};
  std::string received_;
  int deliveries_ = 0;
};

TEST_F(Comm32Test, StartsWithItsDefaultsAndLoggingOff) {
  // The name is set before construction so that the empty LogFileName below can only come from the
  // constructor.
  SetLogFileName(logPath_);
  TComm32 fresh(host_);
  EXPECT_EQ(fresh.CommPort, "COM2");
  EXPECT_EQ(fresh.ReadInterval, 25);
  EXPECT_EQ(fresh.BaudRate, 0u);
  EXPECT_EQ(fresh.Bits, 0u);
  EXPECT_EQ(fresh.StopBits, 0u);
  EXPECT_EQ(fresh.CommsLogFileName(), "");
  EXPECT_EQ(LogFileName(), "") << "constructing a component switches the log off";
  EXPECT_FALSE(fresh.IsOpen());
}

TEST_F(Comm32Test, OpensCarriesBytesClosesAndReopens) {
  Configure(comm_);
  comm_.SetCommsLogFileName(logPath_);
  for (int opening = 0; opening < 2; ++opening) {
    SCOPED_TRACE(opening);
    ASSERT_TRUE(comm_.OpenPort());
    EXPECT_TRUE(comm_.IsOpen());
    // NUL, LF, CR, XON, XOFF and 0xFF are bytes a terminal line discipline in cooked mode or with
    // software flow control would change or swallow.
    ExpectTrafficBothWays(comm_, std::string("\x00\x0a\x0d\x11\x13\xff", 6), "echo");
    comm_.ClosePort();
    EXPECT_FALSE(comm_.IsOpen());
    EXPECT_EQ(comm_.ReadThread(), nullptr);
    EXPECT_EQ(comm_.WriteThread(), nullptr);
  }
  // Each opening starts the log anew, so only the second opening's lines are present, and closing
  // stops the comm before the read thread and that before the write thread.
  const std::string log = ReadWholeFile(logPath_);
  const auto stopping = log.find("Stopping the Comm\r\n");
  const auto reader = log.find("Closing Read Thread \r\n");
  const auto writer = log.find("Closing Write Thread\r\n");
  ASSERT_NE(stopping, std::string::npos) << log;
  EXPECT_LT(stopping, reader) << log;
  EXPECT_LT(reader, writer) << log;
  EXPECT_EQ(log.find("Stopping the Comm", stopping + 1), std::string::npos) << "one opening's lines only";
}

TEST_F(Comm32Test, SecondOpenPortRaisesAndLeavesTheOpeningAlone) {
  Configure(comm_);
  comm_.SetCommsLogFileName(logPath_);
  ASSERT_TRUE(comm_.OpenPort());
  TReadThread* reader = comm_.ReadThread();
  TWriteThread* writer = comm_.WriteThread();
  LogMessage("before the second opening");

  // The refused second opening must keep the same thread objects and a port that still carries
  // traffic.
  EXPECT_EQ(ExpectOpenFailure(comm_), kAlreadyOpen);
  EXPECT_TRUE(comm_.IsOpen());
  EXPECT_EQ(comm_.ReadThread(), reader);
  EXPECT_EQ(comm_.WriteThread(), writer);
  ExpectTrafficBothWays(comm_, "still", "here");
  comm_.ClosePort();
  // A line written before the refused opening survives it, so the refusal did not truncate the
  // log.
  EXPECT_NE(ReadWholeFile(logPath_).find("before the second opening\r\n"), std::string::npos)
      << "the log was not started anew";
}

TEST_F(Comm32Test, MissingPortRaisesAndLogsNothing) {
  comm_.CommPort = dir_.File("ttyMissing");
  comm_.SetCommsLogFileName(logPath_);
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(ExpectOpenFailure(comm_), kOpenFailed);
    EXPECT_FALSE(comm_.IsOpen());
  }
  // Nothing is written, and CloseLogFile raising afterwards shows each failed opening closed the
  // log it had opened.
  EXPECT_EQ(ReadWholeFile(logPath_), "");
  EXPECT_THROW(CloseLogFile(), EInOutError) << "the failed opening closed the log it created";
}

struct FileSnapshot {
  bool exists = false;
  mode_t mode = 0;
  std::string content;
  timespec modified{};
};

// lstat, so a link is recorded as itself and not its target; content is read only from regular
// files, since reading the fifo would block.
FileSnapshot Snapshot(const std::string& path) {
  FileSnapshot snapshot;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return snapshot;
  snapshot.exists = true;
  snapshot.mode = st.st_mode;
  snapshot.modified = st.st_mtim;
  if (S_ISREG(st.st_mode)) snapshot.content = ReadWholeFile(path);
  return snapshot;
}

bool operator==(const FileSnapshot& a, const FileSnapshot& b) {
  return a.exists == b.exists && a.mode == b.mode && a.content == b.content &&
         a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec;
}

// Empty, overlong, invalid UTF-8 and ".." names, files that are no serial ports, and character
// devices such as /dev/null, /dev/tty and /dev/ptmx must all be refused, and none of the watched
// files may be altered, not even its mode or modification time.
TEST_F(Comm32Test, PathsThatAreNoSerialPortAreRefusedUntouched) {
  const std::string regular = dir_.File("regular");
  const std::string link = dir_.File("link");
  const std::string directory = dir_.File("directory");
  const std::string fifo = dir_.File("fifo");
  WriteWholeFile(regular, "keep me\n");
  std::filesystem::create_symlink(regular, link);
  std::filesystem::create_directory(directory);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::vector<std::string> watched = {regular, link, directory, fifo, "/dev/null"};
  std::vector<FileSnapshot> before;
  for (const std::string& path : watched) before.push_back(Snapshot(path));

  const std::vector<std::string> names = {
      "", std::string(10000, 'a'), "\xff\xfe\xc3", "..", link, regular, directory, fifo,
      "/dev/null", "/dev/tty", "/dev/ptmx",
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name.substr(0, 60));
    comm_.CommPort = name;
    EXPECT_EQ(ExpectOpenFailure(comm_), kOpenFailed);
    EXPECT_FALSE(comm_.IsOpen());
  }
  for (std::size_t i = 0; i < watched.size(); ++i) {
    EXPECT_TRUE(Snapshot(watched[i]) == before[i]) << watched[i] << " changed";
  }
}

// The first opener keeps the port and its traffic while a second component's opening is refused.
TEST_F(Comm32Test, SecondOpenerOfTheSamePortIsRefused) {
  Configure(comm_);
  ASSERT_TRUE(comm_.OpenPort());
  TComm32 other(host_);
  Configure(other);
  EXPECT_EQ(ExpectOpenFailure(other), kOpenFailed);
  EXPECT_FALSE(other.IsOpen());
  ExpectTrafficBothWays(comm_, "first", "owner");
}

TEST_F(Comm32Test, LogThatCannotBeCreatedRaisesBeforeThePortIsTouched) {
  const std::string regular = dir_.File("regular");
  WriteWholeFile(regular, "x");
  // The first path names a directory, giving EISDIR; the second goes through a regular file as if
  // it were a directory, giving ENOTDIR.
  const std::vector<std::pair<std::string, int>> cases = {
      {dir_.File(""), EISDIR},
      {regular + "/comms.log", ENOTDIR},
  };
  int portOpenings = 0;
  // The opener only counts; a count of 0 at the end proves the log failure is raised before any
  // port is opened.
  comm_.SetPortOpener([&](const std::string& name) {
    ++portOpenings;
    return platform::OpenSerialPort(name);
  });
  Configure(comm_);
  for (const auto& [path, errorCode] : cases) {
    SCOPED_TRACE(path);
    comm_.SetCommsLogFileName(path);
    try {
      comm_.OpenPort();
      ADD_FAILURE() << "opened";
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.ErrorCode, errorCode);
    }
    EXPECT_FALSE(comm_.IsOpen());
  }
  EXPECT_EQ(portOpenings, 0);
}

// The real port, remembering what the component asked of it: a pty forces 8 data bits and no parity on
// itself, so what was asked is only visible here.
class SettingsSpyPort final : public platform::SerialPort {
 public:
  explicit SettingsSpyPort(std::unique_ptr<platform::SerialPort> port) : port_(std::move(port)) {}

  // found is what the port last reported; asked is what the component last requested.
  platform::LineSettings found;
  platform::LineSettings asked;
  std::uint32_t readInterval = 0;

  bool GetLineSettings(platform::LineSettings& settings) override {
    const bool ok = port_->GetLineSettings(settings);
    found = settings;
    return ok;
  }
  bool SetLineSettings(const platform::LineSettings& settings) override {
    asked = settings;
    return port_->SetLineSettings(settings);
  }
  bool SetReadInterval(std::uint32_t intervalMs) override {
    readInterval = intervalMs;
    return port_->SetReadInterval(intervalMs);
  }
  bool SetEventMask(std::uint32_t mask) override { return port_->SetEventMask(mask); }
  bool Read(platform::IoRecord& record, std::uint8_t* buffer, std::uint32_t size, std::uint32_t* count) override {
    return port_->Read(record, buffer, size, count);
  }
  bool Write(platform::IoRecord& record, const std::uint8_t* buffer, std::uint32_t size,
             std::uint32_t* count) override {
    return port_->Write(record, buffer, size, count);
  }
  bool WaitLineEvent(platform::IoRecord& record, std::uint32_t* mask) override {
    return port_->WaitLineEvent(record, mask);
  }
  bool GetResult(platform::IoRecord& record, std::uint32_t* count, bool wait) override {
    return port_->GetResult(record, count, wait);
  }
  bool ClearErrors(std::uint32_t* errorWord) override { return port_->ClearErrors(errorWord); }
  bool Purge(std::uint32_t flags) override { return port_->Purge(flags); }

 private:
  std::unique_ptr<platform::SerialPort> port_;
};

struct LineCase {
  std::uint32_t bits;
  std::uint32_t stopBits;
  std::int32_t readInterval;
  std::uint8_t byteSize;
  std::uint32_t appliedInterval;
};

TEST_F(Comm32Test, AppliesSpeedDataBitsAndIntervalWithOneStopBitAndTheRestAsFound) {
  // 264 is 256 + 8, so the low byte is 8; -1 read as an unsigned 32-bit value is 0xFFFFFFFF.
  const std::vector<LineCase> cases = {
      {264, 2, 1, 8, 1},  // only the low byte of Bits counts
      {7, 1, 25, 7, 25},
      {8, 0, -1, 8, 0xFFFFFFFFu},  // a negative interval reads as "return at once"
  };
  Configure(comm_);
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.bits);
    // The pty starts at 9600 baud with two stop bits, so the asked 19200 and one stop bit show the
    // component sets these itself, while parity and hardware flow must be passed on as found.
    termios before = pty_.Settings();
    before.c_cflag |= CSTOPB;
    ::cfsetspeed(&before, B9600);
    pty_.SetSettings(before);

    SettingsSpyPort* spy = nullptr;
    // The opener is replaced for each case so spy points at this opening's port.
    comm_.SetPortOpener([&](const std::string& name) -> std::unique_ptr<platform::SerialPort> {
      auto port = platform::OpenSerialPort(name);
      if (!port) return nullptr;
      auto wrapped = std::make_unique<SettingsSpyPort>(std::move(port));
      spy = wrapped.get();
      return wrapped;
    });
    comm_.Bits = c.bits;
    comm_.StopBits = c.stopBits;
    comm_.ReadInterval = c.readInterval;
    ASSERT_TRUE(comm_.OpenPort());
    ASSERT_NE(spy, nullptr);
    EXPECT_EQ(spy->asked.baudRate, 19200u);
    EXPECT_EQ(spy->asked.byteSize, c.byteSize);
    EXPECT_EQ(spy->asked.stopBits, 0u);
    EXPECT_EQ(spy->asked.parity, spy->found.parity);
    EXPECT_EQ(spy->asked.hardwareFlow, spy->found.hardwareFlow);
    EXPECT_EQ(spy->readInterval, c.appliedInterval);

    // A pty takes 8 data bits only, and refuses the rest of a setting that asks for fewer.
    if (c.byteSize == 8) {
      const termios applied = pty_.Settings();
      EXPECT_EQ(applied.c_cflag & CSTOPB, 0u);
      EXPECT_EQ(::cfgetospeed(&applied), static_cast<speed_t>(B19200));
    }
    comm_.ClosePort();
  }
}

TEST_F(Comm32Test, ClosePortDoesItsWorkOnce) {
  comm_.SetCommsLogFileName(logPath_);
  // Closing a component that is not open does nothing, and the log file is never created.
  EXPECT_NO_THROW(comm_.ClosePort()) << "closed: nothing is done, the log is not closed";
  EXPECT_FALSE(std::filesystem::exists(logPath_));

  Configure(comm_);
  ASSERT_TRUE(comm_.OpenPort());
  comm_.ClosePort();
  EXPECT_NO_THROW(comm_.ClosePort());
  const std::string log = ReadWholeFile(logPath_);
  // The first and last find agree, so the close sequence was logged only once although ClosePort
  // was called twice.
  EXPECT_EQ(log.find("Stopping the Comm"), log.rfind("Stopping the Comm"));
}

TEST_F(Comm32Test, LogNamedWhileOpenMakesTheNextCloseRaiseAfterClosingEverything) {
  Configure(comm_);
  ASSERT_TRUE(comm_.OpenPort());
  // Naming the log while open opens the global log; the next ClosePort raises, yet the threads are
  // gone, the port is released and the log file never appears.
  comm_.SetCommsLogFileName(logPath_);
  EXPECT_EQ(LogFileName(), logPath_);
  EXPECT_THROW(comm_.ClosePort(), EInOutError);
  EXPECT_FALSE(comm_.IsOpen());
  EXPECT_EQ(comm_.ReadThread(), nullptr);
  EXPECT_EQ(comm_.WriteThread(), nullptr);
  EXPECT_FALSE(std::filesystem::exists(logPath_)) << "its lines were lost, nothing was created";

  TComm32 other(host_);
  Configure(other);
  ASSERT_TRUE(other.OpenPort()) << "the port was released";
  other.ClosePort();
}

TEST_F(Comm32Test, EachOpeningStartsTheLogAnew) {
  Configure(comm_);
  comm_.SetCommsLogFileName(logPath_);
  ASSERT_TRUE(comm_.OpenPort());
  LogMessage("first opening");
  comm_.ClosePort();
  ASSERT_NE(ReadWholeFile(logPath_).find("first opening"), std::string::npos);

  ASSERT_TRUE(comm_.OpenPort());
  comm_.ClosePort();
  const std::string log = ReadWholeFile(logPath_);
  EXPECT_EQ(log.find("first opening"), std::string::npos) << log;
  EXPECT_NE(log.find("Stopping the Comm\r\n"), std::string::npos) << log;
}

TEST_F(Comm32Test, WriteDataWithoutAWriterLogsAndFails) {
  comm_.SetCommsLogFileName(logPath_);
  // No OpenPort, so no writer exists; the log opened here catches the single line WriteData
  // leaves.
  OpenLogFile(logPath_);
  EXPECT_FALSE(comm_.WriteData("x", 1));
  CloseLogFile();
  EXPECT_EQ(ReadWholeFile(logPath_), "Write thread not created\r\n");
}

TEST_F(Comm32Test, WriteDataOfNothingIsQueuedAndWritesNothing) {
  Configure(comm_);
  ASSERT_TRUE(comm_.OpenPort());
  // An empty request is accepted and queued; since requests are written in order, receiving
  // exactly "A" shows it wrote nothing.
  EXPECT_TRUE(comm_.WriteData(nullptr, 0));
  EXPECT_TRUE(comm_.WriteData("A", 1));
  // Requests are written in order: anything the empty one wrote would come first.
  EXPECT_EQ(pty_.ReceiveText(1), "A");
}

TEST_F(Comm32Test, WriteDataAfterTheWriterEndedIsRefused) {
  Configure(comm_);
  int hangups = 0;
  comm_.SetOnRequestHangup([&](TComm32* sender) {
    EXPECT_EQ(sender, &comm_);
    ++hangups;
  });
  ASSERT_TRUE(comm_.OpenPort());
  comm_.SetCommsLogFileName(logPath_);
  OpenLogFile(logPath_);  // the component's own log opens at OpenPort; this one catches what follows

  // With the master closed, the queued write fails, the writer ends and a hang-up notice is posted
  // for dispatch.
  pty_.CloseMaster();
  ASSERT_TRUE(comm_.WriteData("x", 1));  // queued; the writer finds the device gone and ends
  ASSERT_TRUE(host_.loop.DispatchUntil([&] { return comm_.WriteThread()->Finished(); }, 5000));
  // Once the writer has finished, posting to it fails and WriteData refuses, logging the failed
  // post seen below.
  EXPECT_FALSE(comm_.WriteData("y", 1));
  host_.loop.DispatchUntil([&] { return hangups > 0; }, 5000);
  EXPECT_GT(hangups, 0);
  EXPECT_TRUE(comm_.IsOpen()) << "a hang-up changes nothing by itself";

  comm_.ClosePort();
  EXPECT_NE(ReadWholeFile(logPath_).find("Failed to Post to Write thread. \r\n"), std::string::npos);
}

struct DeliveryCase {
  std::string bytes;
  bool delivered;
};

TEST_F(Comm32Test, LineErrorReportsAreDroppedAndDataDelivered) {
  // Cases straddle the dropped prefix: the full prefix, one byte short of it, another case, and a
  // NUL in place of the space.
  const std::vector<DeliveryCase> cases = {
      {"Comm Event: Frame Error, EvtMask = 8", false},
      {"Comm Event", false},
      {"Comm Even", true},
      {"comm event: x", true},
      {std::string("Comm\0Event", 10), true},
      {"\x01", true},
  };
  for (const DeliveryCase& c : cases) {
    SCOPED_TRACE(c.bytes);
    received_.clear();
    deliveries_ = 0;
    auto block = platform::Block::CopyWithTerminator(
        {reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()});
    ASSERT_TRUE(block);
    // Only the low 16 bits of the count travel.
    ASSERT_TRUE(host_.Post(WM_COMMDATA, 0x10000u + static_cast<std::uint32_t>(c.bytes.size()), std::move(*block)));
    EXPECT_EQ(host_.loop.DispatchPending(), 1u);
    EXPECT_EQ(deliveries_, c.delivered ? 1 : 0);
    EXPECT_EQ(received_, c.delivered ? c.bytes : "");
  }
}

TEST_F(Comm32Test, MessagesWithoutHandlersChangeNothing) {
  TComm32 bare(host_);
  auto block = platform::Block::CopyWithTerminator({reinterpret_cast<const std::uint8_t*>("data"), 4});
  ASSERT_TRUE(block);
  ASSERT_TRUE(host_.Post(WM_COMMDATA, 4, std::move(*block)));
  ASSERT_TRUE(host_.Post(WM_COMMHANGUP, 0));
  ASSERT_TRUE(host_.Post(WM_USER + 99, 0));
  // Data, hang-up and an unknown WM_USER message are each dispatched to a component with no
  // handlers and change nothing.
  EXPECT_EQ(host_.loop.DispatchPending(), 3u);
  EXPECT_FALSE(bare.IsOpen());
}

TEST_F(Comm32Test, StopEventThatCannotBeMadeFailsTheOpeningCleanly) {
  Configure(comm_);
  comm_.SetCommsLogFileName(logPath_);
  // Only the first opening arms the fault; the reopening at the end must work.
  bool failNextEvent = true;
  // Armed once the port is open, so the next event made is the stop event.
  comm_.SetPortOpener([&](const std::string& name) {
    auto port = platform::OpenSerialPort(name);
    if (failNextEvent) platform::testing::FailEventCreation(0, 1);
    failNextEvent = false;
    return port;
  });
  EXPECT_FALSE(comm_.OpenPort());
  EXPECT_FALSE(comm_.IsOpen());
  // The log holds only the failure line with the strerror text of ENOMEM, so it was closed right
  // after that line.
  EXPECT_EQ(ReadWholeFile(logPath_), "Unable to CreateEvent: GetLastError returned: \"Cannot allocate memory\"\r\n")
      << "the log was closed with its line";

  TComm32 other(host_);
  Configure(other);
  ASSERT_TRUE(other.OpenPort()) << "the port was closed again";
  other.ClosePort();

  ASSERT_TRUE(comm_.OpenPort());
  ExpectTrafficBothWays(comm_, "later", "works");
}

struct ThreadFailureCase {
  int startsBefore;
  std::string text;
  bool readerRuns;
};

TEST_F(Comm32Test, ThreadThatCannotStartRaisesAndLeavesTheOpeningForClosePort) {
  // With no skipped starts the read thread's start fails; skipping one lets the reader start and
  // fails the writer's start.
  const std::vector<ThreadFailureCase> cases = {
      {0, "Unable to create Read thread", false},
      {1, "Unable to create Write thread", true},
  };
  Configure(comm_);
  comm_.SetCommsLogFileName(logPath_);
  for (const ThreadFailureCase& c : cases) {
    SCOPED_TRACE(c.text);
    comm_.SetPortOpener([&](const std::string& name) {
      auto port = platform::OpenSerialPort(name);
      platform::testing::FailThreadStart(c.startsBefore, 1);
      return port;
    });
    EXPECT_EQ(ExpectOpenFailure(comm_), c.text);
    // The component stays open after the raise, and only ClosePort releases the port and the
    // running reader.
    EXPECT_TRUE(comm_.IsOpen());
    EXPECT_EQ(comm_.ReadThread() != nullptr, c.readerRuns);
    EXPECT_EQ(comm_.WriteThread(), nullptr);
    EXPECT_FALSE(comm_.WriteData("x", 1));
    comm_.ClosePort();
    EXPECT_FALSE(comm_.IsOpen());
    // A leading CRLF lets the search for "\r\n" plus the text also match the log's first line.
    const std::string log = "\r\n" + ReadWholeFile(logPath_);
    EXPECT_NE(log.find("\r\n" + c.text + "GetLastError returned: \""), std::string::npos) << log;
    EXPECT_NE(log.find("Write thread not created\r\n"), std::string::npos) << log;
  }
  // An empty opener stops arming faults, so this opening must succeed.
  comm_.SetPortOpener({});
  ASSERT_TRUE(comm_.OpenPort());
  ExpectTrafficBothWays(comm_, "after", "failures");
}

TEST_F(Comm32Test, ThreadsRunAtTheirPriorities) {
  // Lowering a thread's nice value below what it inherited needs privilege, so without root
  // SetPriority fails and the levels cannot be checked.
  if (::geteuid() != 0) GTEST_SKIP() << "raising a thread's priority needs root";
  Configure(comm_);
  ASSERT_TRUE(comm_.OpenPort());
  EXPECT_EQ(comm_.ReadThread()->Priority(), platform::ThreadPriority::Highest);
  EXPECT_EQ(comm_.WriteThread()->Priority(), platform::ThreadPriority::AboveNormal);
}

TEST_F(Comm32Test, DestroyedWhileOpenStopsItsThreadsAndFreesThePort) {
  {
    // Destroying the open component must stop its threads and close the port, or comm_ could not
    // open the same pty after it.
    TComm32 forgetful(host_);
    Configure(forgetful);
    ASSERT_TRUE(forgetful.OpenPort());
  }
  Configure(comm_);
  ASSERT_TRUE(comm_.OpenPort());
  ExpectTrafficBothWays(comm_, "free", "again");
}

}  // namespace
