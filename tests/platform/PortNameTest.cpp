// Port names: how a name becomes a device path, and which paths are safe to open, on fixture sysfs trees.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/PortName.h"
#include "support/PtyPair.h"

namespace testbench {
namespace {

namespace fs = std::filesystem;
using platform::IsSafeSerialPath;
using platform::ResolvePortPath;

// COM followed by n of 1 or more, in any case and with leading zeros, maps to /dev/ttyS(n-1):
// COM10 gives ttyS9. COM0, a bare COM, trailing letters, a sign or a number too long to fit fall
// back to /dev/ plus the name. Other bare names get the /dev/ prefix, names with a slash are used
// as given, and empty stays empty.
TEST(ResolvePortPath, MapsComNamesDeviceNamesAndPaths) {
  const struct {
    const char* name;
    const char* path;
  } cases[] = {
      {"COM1", "/dev/ttyS0"},       {"com10", "/dev/ttyS9"},       {"Com3", "/dev/ttyS2"},
      {"COM01", "/dev/ttyS0"},      {"COM0", "/dev/COM0"},         {"COM", "/dev/COM"},
      {"COM1a", "/dev/COM1a"},      {"COM-1", "/dev/COM-1"},       {"ttyACM0", "/dev/ttyACM0"},
      {"/dev/ttyUSB0", "/dev/ttyUSB0"}, {"./ttyX", "./ttyX"},      {"", ""},
      {"COM99999999999999999999", "/dev/COM99999999999999999999"},
  };
  for (const auto& c : cases) EXPECT_EQ(ResolvePortPath(c.name), c.path) << c.name;
}

// A sysfs-like tree that claims /dev/null's device number for a tty of its choosing.
class FixtureSysfs : public ::testing::Test {
 protected:
  // Builds the tree under /tmp and records /dev/null's major:minor, so that a dev/char link can
  // make the checker take /dev/null for any device the test names.
  void SetUp() override {
    char pattern[] = "/tmp/portname-sysfs-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    struct stat null {};
    ASSERT_EQ(::stat("/dev/null", &null), 0);
    nullNumber_ = std::to_string(::major(null.st_rdev)) + ":" + std::to_string(::minor(null.st_rdev));
    fs::create_directories(root_ / "dev/char");
    // The console directory exists up front so a test can write its active list.
    fs::create_directories(root_ / "class/tty/console");
  }
  void TearDown() override { fs::remove_all(root_); }

  // Links dev/char/<major:minor of /dev/null> to linkTarget, the relative path the checker follows
  // to find the device's directory.
  void ClaimNullIs(const std::string& linkTarget) {
    fs::create_symlink(linkTarget, root_ / "dev/char" / nullNumber_);
  }
  void Write(const std::string& relative, const std::string& text) {
    fs::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative) << text;
  }
  // Gives 0 for a safe path or the errno IsSafeSerialPath gave as its reason, reading the fixture
  // root in place of the real sysfs.
  int Check(const std::string& path) {
    int reason = 0;
    return IsSafeSerialPath(path, reason, root_.string()) ? 0 : reason;
  }

  fs::path root_;
  std::string nullNumber_;
};

// ttyS7 is in the tty class, its console flag is N and the active list names only tty0, so it
// passes.
TEST_F(FixtureSysfs, TtyClassDeviceThatIsNoConsoleIsSafe) {
  ClaimNullIs("../../devices/platform/serial8250/tty/ttyS7");
  Write("class/tty/ttyS7/console", "N\n");
  Write("class/tty/console/active", "tty0\n");
  EXPECT_EQ(Check("/dev/null"), 0);
}

TEST_F(FixtureSysfs, SystemConsolePortIsRefused) {
  ClaimNullIs("../../devices/platform/serial8250/tty/ttyS7");
  Write("class/tty/ttyS7/console", "Y\n");
  EXPECT_EQ(Check("/dev/null"), EACCES);
}

TEST_F(FixtureSysfs, PortListedAsActiveConsoleIsRefused) {
  ClaimNullIs("../../devices/platform/serial8250/tty/ttyS7");
  Write("class/tty/console/active", "tty0 ttyS7\n");
  EXPECT_EQ(Check("/dev/null"), EACCES);
}

// A link into a non-tty device directory, like no link at all, is refused with ENOTTY rather than
// EACCES.
TEST_F(FixtureSysfs, DeviceOutsideTheTtyClassIsRefused) {
  ClaimNullIs("../../devices/virtual/mem/null");
  EXPECT_EQ(Check("/dev/null"), ENOTTY);
}

TEST_F(FixtureSysfs, DeviceUnknownToSysfsIsRefused) { EXPECT_EQ(Check("/dev/null"), ENOTTY); }

// Devices missing on this machine are skipped. Each one found gets a link posing as a serial port,
// and it must still be refused with EACCES.
TEST_F(FixtureSysfs, ControllingTerminalConsolePtmxAndVirtualConsolesAreRefusedWhateverSysfsSays) {
  for (const char* path : {"/dev/tty", "/dev/console", "/dev/ptmx", "/dev/tty0", "/dev/tty1"}) {
    struct stat info {};
    if (::stat(path, &info) != 0) continue;
    fs::create_symlink(std::string("../../devices/virtual/tty/ttyS") + std::to_string(::minor(info.st_rdev)),
                       root_ / "dev/char" /
                           (std::to_string(::major(info.st_rdev)) + ":" + std::to_string(::minor(info.st_rdev))));
    EXPECT_EQ(Check(path), EACCES) << path;
  }
}

// A pty slave passes on the fixture tree, which has no link for it.
TEST_F(FixtureSysfs, PtySlaveIsSafeWithoutSysfs) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  EXPECT_EQ(Check(pty.slavePath()), 0);
}

TEST(IsSafeSerialPath, RealConsolesOfThisMachineAreRefused) {
  // Whatever this machine's console is (ttyS0 here), the real sysfs must mark it.
  std::ifstream active("/sys/class/tty/console/active");
  std::string name;
  // The active file lists console names separated by whitespace, and each of them must be refused
  // against the real sysfs.
  while (active >> name) {
    int reason = 0;
    EXPECT_FALSE(IsSafeSerialPath("/dev/" + name, reason)) << name;
  }
}

}  // namespace
}  // namespace testbench
