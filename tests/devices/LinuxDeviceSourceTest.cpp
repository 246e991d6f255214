// The Linux device source on sysfs-like fixture trees and a runtime directory of board registrations.
#include "platform/LinuxDeviceSource.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "FixtureTree.h"
#include "devices/DevicePortLookup.h"
#include "support/PtyPair.h"

namespace platform {
// Lives in platform so gtest finds it by argument-dependent lookup and prints DeviceInfo readably
// in failure messages.
void PrintTo(const DeviceInfo& device, std::ostream* out) {
  *out << "{\"" << device.friendlyName << "\", \"" << device.description << "\"}";
}
}  // namespace platform

namespace {

using platform::ClassStatus;
using platform::DeviceClass;
using platform::DeviceInfo;

// The USB controller directory under the fixture's sysfs root, below which every USB device in
// these trees is placed.
const std::string kUsb = "devices/pci0000:00/0000:00:14.0/usb1";

// A USB device at `port` ("1-2") with one interface whose tty is `tty`; `serialDir` is the usb-serial port
// directory between interface and tty ("ttyUSB0"), empty for ACM.
void AddUsbTty(const FixtureTree& tree, const std::string& port, const std::string& tty, const std::string& dev,
               const std::string& serialDir, const std::string& driver) {
  // For example, port "1-2" with tty ttyACM0 and no serialDir gives the tty directory
  // sysfs/.../usb1/1-2/1-2:1.0/tty/ttyACM0.
  const std::string device = "sysfs/" + kUsb + "/" + port;
  const std::string interface = device + "/" + port + ":1.0";
  const std::string parent = serialDir.empty() ? interface : interface + "/" + serialDir;
  const std::string ttyDir = parent + "/tty/" + tty;
  tree.File(ttyDir + "/dev", dev + "\n");
  // Three levels up from the tty directory is the USB device directory, and from there the link
  // names the interface or the usb-serial directory, whichever holds the tty.
  tree.Link(ttyDir + "/device", "../../../" + (serialDir.empty() ? port + ":1.0" : serialDir));
  tree.Link(parent + "/driver", "../../../../../../../bus/drivers/" + driver);
  // "../../" climbs from sysfs/class/tty to sysfs, and the tty directory follows with its "sysfs/"
  // prefix removed.
  tree.Link("sysfs/class/tty/" + tty, "../../" + ttyDir.substr(std::string("sysfs/").size()));
}

// `type` and `console` are written as given, and an empty `console` leaves that file out. The main
// test expects ttyS0 (console Y) and ttyS2 (type 0) to be left out, and ttyAMA0, which has no
// console file, to be kept.
void AddUart(const FixtureTree& tree, const std::string& tty, const std::string& type, const std::string& console) {
  const std::string ttyDir = "devices/platform/serial8250/tty/" + tty;
  tree.File("sysfs/" + ttyDir + "/type", type + "\n");
  if (!console.empty()) tree.File("sysfs/" + ttyDir + "/console", console + "\n");
  tree.Link("sysfs/" + ttyDir + "/device", "../../../serial8250");
  tree.Link("sysfs/class/tty/" + tty, "../../" + ttyDir);
}

// A virtual tty is just a directory with its class link, with nothing behind it.
void AddVirtualTty(const FixtureTree& tree, const std::string& tty) {
  tree.Directory("sysfs/devices/virtual/tty/" + tty);
  tree.Link("sysfs/class/tty/" + tty, "../../devices/virtual/tty/" + tty);
}

// A machine with one of everything the source must tell apart.
void BuildMachine(const FixtureTree& tree) {
  AddUsbTty(tree, "1-2", "ttyACM0", "166:0", "", "cdc_acm");
  tree.File("sysfs/" + kUsb + "/1-2/manufacturer", "Arduino (www.arduino.cc)\n");
  tree.File("sysfs/" + kUsb + "/1-2/product", "Arduino Uno\n");

  AddUsbTty(tree, "1-1", "ttyUSB0", "188:0", "ttyUSB0", "ftdi_sio");
  tree.File("sysfs/" + kUsb + "/1-1/manufacturer", "FTDI\n");
  tree.File("sysfs/" + kUsb + "/1-1/product", "FT232R USB UART\n");
  // The file is named after the tty's device number 188:0. The main test expects these database
  // names to win over the sysfs manufacturer and product.
  tree.File("udev/c188:0",
            "I:1234\nE:ID_MODEL_FROM_DATABASE=FT232 Serial (UART) IC\n"
            "E:ID_VENDOR_FROM_DATABASE=Future Technology Devices International, Ltd\nG:systemd\n");

  AddUsbTty(tree, "1-3.4", "ttyUSB1", "188:1", "ttyUSB1", "ch341-uart");
  tree.File("sysfs/" + kUsb + "/1-3.4/product", "USB2.0-Serial\n");

  // The main test expects this one to be named "cdc_acm" from its driver link alone.
  AddUsbTty(tree, "1-5", "ttyACM10", "166:10", "", "cdc_acm");  // nothing known but its driver
  AddUsbTty(tree, "1-6", "ttyACM2", "166:2", "", "cdc_acm");     // numbers order by value: 2 before 10
  tree.File("sysfs/" + kUsb + "/1-6/product", "Arduino Leonardo\n");

  AddVirtualTty(tree, "rfcomm0");
  tree.Link("sysfs/devices/platform/serial8250/driver", "../../../bus/platform/drivers/serial8250");
  AddUart(tree, "ttyS0", "4", "Y");  // the system console
  AddUart(tree, "ttyS1", "4", "N");
  AddUart(tree, "ttyS2", "0", "N");  // no UART behind the node
  AddUart(tree, "ttyAMA0", "91", "");  // a kernel without the console attribute
  // None of these may appear in any class; the virtual class stays empty in the main test.
  for (const char* tty : {"tty", "tty0", "tty12", "console", "ptmx", "ttyprintk"}) AddVirtualTty(tree, tty);
}

// Walks classes until ClassAt returns anything but Ok, so a Failed class also ends this walk. Each
// device set is expected to be readable, and the result lists the device sets in class order.
std::vector<std::vector<DeviceInfo>> WalkAll(platform::DeviceSource& source, std::vector<std::string>* descriptions) {
  std::vector<std::vector<DeviceInfo>> classes;
  DeviceClass deviceClass;
  for (std::size_t index = 0; source.ClassAt(index, deviceClass) == ClassStatus::Ok; ++index) {
    if (descriptions != nullptr) descriptions->push_back(deviceClass.description);
    std::vector<DeviceInfo> devices;
    EXPECT_TRUE(source.PresentDevices(deviceClass, devices)) << deviceClass.description;
    classes.push_back(devices);
  }
  return classes;
}

// Compares both names of one DeviceInfo.
MATCHER_P2(Device, friendlyName, description, "") {
  return arg.friendlyName == friendlyName && arg.description == description;
}

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The three roots in order: sysfs, udev data and the board registrations directory.
platform::DeviceRoots RootsIn(const FixtureTree& tree) {
  return {tree.Path("sysfs"), tree.Path("udev"), tree.Path("run/serial-testbench/ports")};
}

// Walks the complete fixture machine and checks the class order, each device's names, the order
// within each class and the final port lookup.
TEST(LinuxDeviceSourceTest, SortsTheMachinesTtysIntoClassesAndNamesThem) {
  FixtureTree tree;
  BuildMachine(tree);
  platform::LinuxDeviceSource source(RootsIn(tree));

  std::vector<std::string> descriptions;
  const auto classes = WalkAll(source, &descriptions);

  EXPECT_THAT(descriptions, ElementsAre("USB serial ports (COM)", "Bluetooth serial ports (COM)",
                                        "Built-in serial ports (COM)", "Virtual serial ports (COM)"));
  ASSERT_EQ(classes.size(), 4u);
  // ACM ttys come before USB ones, and numbers are ordered by value, so ttyACM2 precedes ttyACM10.
  EXPECT_THAT(classes[0],
              ElementsAre(Device("Arduino (www.arduino.cc) Arduino Uno (/dev/ttyACM0)", "Arduino Uno"),
                          Device("Arduino Leonardo (/dev/ttyACM2)", "Arduino Leonardo"),
                          Device("cdc_acm (/dev/ttyACM10)", "cdc_acm"),
                          Device("Future Technology Devices International, Ltd FT232 Serial (UART) IC (/dev/ttyUSB0)",
                                 "FT232 Serial (UART) IC"),
                          Device("USB2.0-Serial (/dev/ttyUSB1)", "USB2.0-Serial")));
  EXPECT_THAT(classes[1], ElementsAre(Device("Bluetooth serial port (/dev/rfcomm0)", "rfcomm")));
  EXPECT_THAT(classes[2], ElementsAre(Device("serial8250 (/dev/ttyAMA0)", "serial8250"),
                                      Device("serial8250 (/dev/ttyS1)", "serial8250")));
  EXPECT_THAT(classes[3], IsEmpty());
  // Both ACM0 and ACM2 contain the tag, and ACM2 comes later in the walk, so it wins.
  EXPECT_EQ(FindDevicePort(source, "COM", "Arduino"), "/dev/ttyACM2");
}

TEST(LinuxDeviceSourceTest, AMachineWithoutTtysHasNoPortsButStillShowsItsBoards) {
  FixtureTree tree;
  testbench::PtyPair pty;
  // The pid is the test's own, so the registration belongs to a live process.
  tree.File("run/serial-testbench/ports/board.port",
            "name=Virtual Arduino Uno\npath=" + pty.slavePath() + "\npid=" + std::to_string(::getpid()) + "\n");
  platform::LinuxDeviceSource source(RootsIn(tree));

  const auto classes = WalkAll(source, nullptr);

  ASSERT_EQ(classes.size(), 4u);
  EXPECT_THAT(classes[0], IsEmpty());
  // The port comes from the registration even though the virtual class walked above is empty.
  EXPECT_EQ(FindDevicePort(source, "COM", "Arduino"), pty.slavePath());
}

// A process id that is certainly not in use: a child that has ended and been reaped.
pid_t EndedProcess() {
  // The child exits at once and is reaped, so its pid names no live process of this test.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

TEST(LinuxDeviceSourceTest, ShowsOnlyTheRegistrationsOfLiveBoardsOnTtys) {
  FixtureTree tree;
  testbench::PtyPair live;
  testbench::PtyPair other;
  const std::string me = std::to_string(::getpid());
  const std::string ports = "run/serial-testbench/ports/";
  tree.File("regular-file", "");
  // CRLF line endings are expected to be accepted.
  tree.File(ports + "b-live.port", "name=Virtual Arduino Uno\r\npath=" + live.slavePath() + "\r\npid=" + me + "\r\n");
  // Its pid has ended, so this registration is not shown.
  tree.File(ports + "a-dead.port", "name=Dead Arduino\npath=" + other.slavePath() + "\npid=" +
                                       std::to_string(EndedProcess()) + "\n");
  // Its path is a regular file, not a tty, so it is not shown.
  tree.File(ports + "c-not-a-tty.port", "name=Arduino Zero\npath=" + tree.Path("regular-file") + "\npid=" + me);
  // pid -1 and pid 0 must not count as a live board.
  tree.File(ports + "d-every-process.port", "name=Arduino Any\npath=" + other.slavePath() + "\npid=-1\n");
  tree.File(ports + "e-group.port", "name=Arduino Group\npath=" + other.slavePath() + "\npid=0\n");
  tree.File(ports + "f-relative.port", "name=Arduino Rel\npath=pts/1\npid=" + me + "\n");
  // A dot-prefixed .tmp file and a .txt file must both be passed over.
  tree.File(ports + ".g-half-written.port.tmp", "name=Arduino Half\npath=" + other.slavePath() + "\npid=" + me);
  tree.File(ports + "h-other-suffix.txt", "name=Arduino Txt\npath=" + other.slavePath() + "\npid=" + me);
  // The keys come in a different order here and are still expected to be read.
  tree.File(ports + "i-second.port", "pid=" + me + "\nname=Second Board\npath=" + other.slavePath() + "\n");
  platform::LinuxDeviceSource source(RootsIn(tree));

  const auto classes = WalkAll(source, nullptr);

  ASSERT_EQ(classes.size(), 4u);
  EXPECT_THAT(classes[3], ElementsAre(Device("Virtual Arduino Uno (" + live.slavePath() + ")", "Virtual Arduino Uno"),
                                      Device("Second Board (" + other.slavePath() + ")", "Second Board")));
  // "Second Board" lacks the tag, so the live board's pty is the last match.
  EXPECT_EQ(FindDevicePort(source, "COM", "Arduino"), live.slavePath());
}

// In a shared /tmp anyone may have made the directory or the files first: only this user's are believed.
TEST(LinuxDeviceSourceTest, IgnoresRegistrationsOfOtherUsers) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make files of another user";
  // A uid other than root's, used as the foreign owner.
  const uid_t other = 65534;
  FixtureTree tree;
  testbench::PtyPair pty;
  const std::string board = "name=Planted Arduino\npath=" + pty.slavePath() + "\npid=" + std::to_string(::getpid());
  // In "mine" the file belongs to the other user; in "theirs" the directory does.
  tree.File("mine/planted.port", board);
  ASSERT_EQ(::chown(tree.Path("mine/planted.port").c_str(), other, other), 0);
  tree.File("theirs/own.port", board);
  ASSERT_EQ(::chown(tree.Path("theirs").c_str(), other, other), 0);

  for (const char* directory : {"mine", "theirs"}) {
    std::vector<platform::VirtualBoard> boards;
    // Reading succeeds, but neither directory may yield a board.
    EXPECT_TRUE(platform::ReadVirtualBoards(tree.Path(directory), boards));
    EXPECT_TRUE(boards.empty()) << directory;
  }
}

TEST(VirtualBoardRegistrationTest, RegistersWhileAliveInAPrivateDirectory) {
  FixtureTree tree;
  testbench::PtyPair pty;
  tree.Directory("run");
  const std::string directory = tree.Path("run/serial-testbench/ports");
  std::string file;
  {
    int error = 0;
    // Create is expected to make the missing ports directory with mode 0700. The registration
    // object keeps its file in place while it lives.
    auto registration = platform::VirtualBoardRegistration::Create(
        directory, {"Virtual Arduino Uno", pty.slavePath(), ::getpid()}, error);
    ASSERT_NE(registration, nullptr) << error;
    file = registration->file();
    std::vector<platform::VirtualBoard> boards;
    ASSERT_TRUE(platform::ReadVirtualBoards(directory, boards));
    ASSERT_EQ(boards.size(), 1u);
    EXPECT_EQ(boards[0].name, "Virtual Arduino Uno");
    EXPECT_EQ(boards[0].path, pty.slavePath());
    struct stat status {};
    ASSERT_EQ(::stat(directory.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
  }
  // The registration went out of scope, so its file must be gone.
  EXPECT_NE(::access(file.c_str(), F_OK), 0) << "registration left behind";
}

TEST(VirtualBoardRegistrationTest, ClearsAwayTheRegistrationsOfKilledBoards) {
  FixtureTree tree;
  testbench::PtyPair pty;
  const std::string board = "name=B\npath=" + pty.slavePath() + "\npid=";
  tree.File("ports/killed.port", board + std::to_string(EndedProcess()));
  tree.File("ports/running.port", board + std::to_string(::getpid()));
  ::chmod(tree.Path("ports").c_str(), 0700);

  // The ports directory was set to 0700 first, because Create refuses a directory that others may
  // write to, as the next test shows. Create is expected to remove the dead board's file and keep
  // the running one's.
  int error = 0;
  const auto registration =
      platform::VirtualBoardRegistration::Create(tree.Path("ports"), {"New", pty.slavePath(), ::getpid()}, error);

  ASSERT_NE(registration, nullptr) << error;
  EXPECT_NE(::access(tree.Path("ports/killed.port").c_str(), F_OK), 0);
  EXPECT_EQ(::access(tree.Path("ports/running.port").c_str(), F_OK), 0);
}

TEST(VirtualBoardRegistrationTest, RefusesAPortsDirectoryOthersMayWriteTo) {
  FixtureTree tree;
  testbench::PtyPair pty;
  tree.Directory("ports");
  ::chmod(tree.Path("ports").c_str(), 0777);
  int error = 0;
  EXPECT_EQ(platform::VirtualBoardRegistration::Create(tree.Path("ports"), {"B", pty.slavePath(), ::getpid()}, error),
            nullptr);
  // The refusal is reported through `error` as EPERM.
  EXPECT_EQ(error, EPERM);
}

TEST(VirtualBoardDirectoryTest, FollowsTheRuntimeDirectory) {
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  // A copy is taken because setenv may invalidate the pointer getenv returned.
  const std::string restore = saved != nullptr ? saved : "";
  ::setenv("XDG_RUNTIME_DIR", "/run/user/4242", 1);
  EXPECT_EQ(platform::VirtualBoardDirectory(), "/run/user/4242/serial-testbench/ports");
  ::unsetenv("XDG_RUNTIME_DIR");
  // Without XDG_RUNTIME_DIR, the directory falls back to a per-uid path under /tmp.
  EXPECT_EQ(platform::VirtualBoardDirectory(), "/tmp/serial-testbench-" + std::to_string(::getuid()) + "/ports");
  if (saved != nullptr) ::setenv("XDG_RUNTIME_DIR", restore.c_str(), 1);
}

}  // namespace
