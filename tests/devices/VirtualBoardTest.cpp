// The virtual board as the bench meets it: a registered pty that echoes every byte, through closes, reopens
// and a bench that was killed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "BoardProcess.h"
#include "FixtureTree.h"
#include "devices/DevicePortLookup.h"
#include "platform/FileDescriptor.h"
#include "platform/LinuxDeviceSource.h"

namespace {

constexpr int kHangGuardMs = 10000;

// The bench's side of the line, opened as the bench opens it: raw, exclusive.
platform::FileDescriptor OpenAsBench(const std::string& path) {
  platform::FileDescriptor port(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!port.valid()) return port;
  termios settings{};
  ::tcgetattr(port.get(), &settings);
  ::cfmakeraw(&settings);
  ::tcsetattr(port.get(), TCSANOW, &settings);
  ::ioctl(port.get(), TIOCEXCL);
  return port;
}

std::vector<std::uint8_t> ReadCount(int fd, std::size_t count, int timeoutMs) {
  std::vector<std::uint8_t> got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 20) <= 0) continue;
    std::uint8_t buffer[512];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) got.insert(got.end(), buffer, buffer + n);
  }
  return got;
}

std::vector<std::uint8_t> EveryByte() {
  std::vector<std::uint8_t> bytes(256);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
  return bytes;
}

std::vector<std::uint8_t> RoundTrip(const std::string& path, const std::vector<std::uint8_t>& bytes,
                                    int timeoutMs = kHangGuardMs) {
  const platform::FileDescriptor port = OpenAsBench(path);
  if (!port.valid()) return {};
  if (::write(port.get(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return {};
  return ReadCount(port.get(), bytes.size(), timeoutMs);
}

std::string PortsDirectory(const FixtureTree& tree) { return tree.Path("serial-testbench/ports"); }

std::string LookUp(const FixtureTree& tree) {
  platform::LinuxDeviceSource source({tree.Path("no-sysfs"), tree.Path("no-udev"), PortsDirectory(tree)});
  return FindDevicePort(source, "COM", "Arduino");
}

std::size_t RegistrationCount(const FixtureTree& tree) {
  std::error_code ignored;
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(PortsDirectory(tree), ignored)) {
    (void)entry;
    ++count;
  }
  return count;
}

TEST(VirtualBoardTest, RegistersItsPtyAndEchoesEveryByteUnchangedAcrossReopens) {
  FixtureTree runtime;
  BoardProcess board(runtime.root(), {});
  const std::string path = board.ReadLine(kHangGuardMs);
  ASSERT_FALSE(path.empty());

  EXPECT_EQ(LookUp(runtime), path);
  EXPECT_EQ(RoundTrip(path, EveryByte()), EveryByte());
  EXPECT_EQ(RoundTrip(path, {13, 10, 17, 19, 255, 0}), (std::vector<std::uint8_t>{13, 10, 17, 19, 255, 0}))
      << "after the bench closed and reopened the port";
}

// Exclusive mode, which root ignores, is what a killed bench leaves behind; so as root the board and the
// benches run as an ordinary user.
int OrdinaryUser() { return ::geteuid() == 0 ? 65534 : -1; }

// Runs `body` in a child process as `user` and gives its exit code.
template <typename Body>
int InChildAs(int user, Body body) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(BecomeUser(user) ? body() : 126);
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(VirtualBoardTest, OutlivesABenchThatWasKilledAndLetsTheNextOneIn) {
  FixtureTree runtime;
  const int user = OrdinaryUser();
  if (user != -1) {
    ASSERT_EQ(::chown(runtime.root().c_str(), static_cast<uid_t>(user), static_cast<gid_t>(user)), 0);
  }
  BoardProcess board(runtime.root(), {"--name", "Arduino Stand-in"}, user);
  const std::string path = board.ReadLine(kHangGuardMs);
  ASSERT_FALSE(path.empty());

  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t bench = ::fork();
  if (bench == 0) {
    if (!BecomeUser(user)) ::_exit(126);
    const platform::FileDescriptor port = OpenAsBench(path);
    const std::uint8_t byte = 42;
    (void)::write(port.get(), &byte, 1);
    (void)::write(ready[1], &byte, 1);
    ::pause();
  }
  std::uint8_t opened = 0;
  ASSERT_EQ(::read(ready[0], &opened, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);
  ::kill(bench, SIGKILL);
  ::waitpid(bench, nullptr, 0);

  EXPECT_EQ(board.Wait(100), -1) << "the board ended with the bench";
  const int nextBench = InChildAs(user, [&path] {
    for (int attempt = 0; attempt < 100; ++attempt) {  // the board clears exclusive mode once it sees the close
      const platform::FileDescriptor port = OpenAsBench(path);
      if (!port.valid()) {
        ::usleep(20 * 1000);
        continue;
      }
      ::tcflush(port.get(), TCIOFLUSH);  // the echo of the dead bench's byte
      const std::uint8_t byte = 7;
      if (::write(port.get(), &byte, 1) != 1) return 2;
      return ReadCount(port.get(), 1, kHangGuardMs) == std::vector<std::uint8_t>{7} ? 0 : 3;
    }
    return 1;
  });
  EXPECT_EQ(nextBench, 0) << "1: could not open the port, 3: no echo";
}

class VirtualBoardSignalTest : public ::testing::TestWithParam<int> {};

TEST_P(VirtualBoardSignalTest, UnregistersAndExitsOnTheSignal) {
  FixtureTree runtime;
  BoardProcess board(runtime.root(), {});
  ASSERT_FALSE(board.ReadLine(kHangGuardMs).empty());
  ASSERT_EQ(RegistrationCount(runtime), 1u);

  board.Signal(GetParam());
  const int status = board.Wait(kHangGuardMs);

  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(RegistrationCount(runtime), 0u);
  EXPECT_EQ(LookUp(runtime), "");
}

INSTANTIATE_TEST_SUITE_P(EndingSignals, VirtualBoardSignalTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP));

TEST(VirtualBoardTest, DropRateOneReturnsNothing) {
  FixtureTree runtime;
  BoardProcess board(runtime.root(), {"--drop-rate=1", "--delay-ms", "5"});
  const std::string path = board.ReadLine(kHangGuardMs);
  ASSERT_FALSE(path.empty());
  EXPECT_TRUE(RoundTrip(path, EveryByte(), 300).empty());
}

// Whether a real board is plugged in depends on the machine; a virtual one must never count as one.
TEST(VirtualBoardTest, ProbeLooksAtRealBoardsOnly) {
  FixtureTree runtime;
  const int withoutBoard = RunBoardToEnd(runtime.root(), {"--probe"});
  ASSERT_TRUE(withoutBoard == 0 || withoutBoard == 1) << withoutBoard;
  BoardProcess board(runtime.root(), {});
  const std::string path = board.ReadLine(kHangGuardMs);
  ASSERT_FALSE(path.empty());
  ASSERT_EQ(LookUp(runtime), path) << "the ordinary lookup sees the board";

  EXPECT_EQ(RunBoardToEnd(runtime.root(), {"--probe"}), withoutBoard);
}

TEST(VirtualBoardTest, RefusesArgumentsItDoesNotUnderstand) {
  FixtureTree runtime;
  const std::vector<std::vector<std::string>> refused{
      {"--drop-rate", "1.5"}, {"--drop-rate", "x"}, {"--delay-ms", "-1"}, {"--delay-ms"},
      {"--name", ""},         {"--bogus"},
  };
  for (const auto& arguments : refused) {
    EXPECT_EQ(RunBoardToEnd(runtime.root(), arguments), 2) << arguments[0];
  }
  EXPECT_EQ(RegistrationCount(runtime), 0u);
}

}  // namespace
