// One device lookup scan, FindDevicePort("COM", "Arduino") over the Linux device source, on this machine's
// /sys and on a fixture tree of 64 USB ttys, against QSerialPortInfo::availablePorts() in the same run.
//
// Prints one line per figure: <figure>: <value> <unit> (reference <name> <value> <unit>, ratio <r>)
// The figure is the median scan; the ratio is ours over the reference's.
// Usage: device_lookup [scans] [reference scans]
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "devices/DevicePortLookup.h"
#include "platform/LinuxDeviceSource.h"

#ifdef TESTBENCH_HAVE_QTSERIALPORT
#include <QCoreApplication>
#include <QSerialPortInfo>
#endif

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Each scan is timed alone. nth_element places the middle time at index size / 2 without a full
// sort, so 2000 scans report the one at index 1000.
template <typename Scan>
double MedianMs(std::size_t scans, Scan scan) {
  std::vector<double> times;
  times.reserve(scans);
  for (std::size_t i = 0; i < scans; ++i) {
    const auto start = Clock::now();
    scan();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::nth_element(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2), times.end());
  return times[times.size() / 2];
}

// Parent directories are made first, so one call can place a file deep in the tree. The temporary
// stream is flushed and closed at the end of the statement.
void Write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// A sysfs-like tree with 64 Arduino-like CDC ACM boards, each with udev's database names, and the usual
// virtual terminals beside them.
class UsbFixture {
 public:
  UsbFixture() {
    std::string pattern = (fs::temp_directory_path() / "device-lookup-bench-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in the string in place. If it fails, the bench exits with status
    // 1 before building anything.
    if (::mkdtemp(pattern.data()) == nullptr) std::exit(1);
    root_ = pattern;
    // This gives ttyACM0..63, then tty0..63, then tty, console and ptmx: 131 entries under
    // class/tty.
    for (int i = 0; i < 64; ++i) AddBoard(i);
    for (int i = 0; i < 64; ++i) AddVirtual("tty" + std::to_string(i));
    for (const char* tty : {"tty", "console", "ptmx"}) AddVirtual(tty);
  }
  ~UsbFixture() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing if removal fails.
    fs::remove_all(root_, ignored);
  }
  platform::DeviceRoots Roots() const {
    return {(root_ / "sysfs").string(), (root_ / "udev").string(), (root_ / "ports").string()};
  }

 private:
  // Eight boards share each hub: i = 9 gives i / 8 + 1 = 2 and i % 8 + 1 = 2, so port "1-2.2". The
  // 64 boards use hubs 1 to 8.
  void AddBoard(int i) {
    const std::string tty = "ttyACM" + std::to_string(i);
    const std::string port = "1-" + std::to_string(i / 8 + 1) + "." + std::to_string(i % 8 + 1);
    const std::string device = "devices/pci0000:00/0000:00:14.0/usb1/" + port;
    const std::string ttyDir = device + "/" + port + ":1.0/tty/" + tty;
    Write(root_ / "sysfs" / device / "manufacturer", "Arduino (www.arduino.cc)\n");
    Write(root_ / "sysfs" / device / "product", "Arduino Uno\n");
    // The dev file holds 166:i, and the udev file below is named c166:i from the same numbers, so
    // each tty pairs with its own database entry.
    Write(root_ / "sysfs" / ttyDir / "dev", "166:" + std::to_string(i) + "\n");
    Write(root_ / "udev" / ("c166:" + std::to_string(i)),
          "E:ID_VENDOR_FROM_DATABASE=Arduino SA\nE:ID_MODEL_FROM_DATABASE=Uno R3 (CDC ACM)\n");
    // create_symlink makes no parent directories, so class/tty must exist first.
    fs::create_directories(root_ / "sysfs/class/tty");
    // From sysfs/class/tty, "../../" climbs to sysfs, so the link resolves to the board's tty
    // directory.
    fs::create_symlink("../../" + ttyDir, root_ / "sysfs/class/tty" / tty);
  }
  void AddVirtual(const std::string& tty) {
    fs::create_directories(root_ / "sysfs/devices/virtual/tty" / tty);
    // Virtual ttys get a directory and a link only, with no manufacturer or product files.
    fs::create_symlink("../../devices/virtual/tty/" + tty, root_ / "sysfs/class/tty" / tty);
  }

  fs::path root_;
};

void Line(const char* figure, double value, const char* unit, const char* reference, double referenceValue) {
  // A zero reference, as in a build without Qt Serial Port, prints a ratio of 0 instead of
  // dividing by zero.
  const double ratio = referenceValue != 0 ? value / referenceValue : 0;
  std::printf("%s: %.4g %s (reference %s %.4g %s, ratio %.4g)\n", figure, value, unit, reference, referenceValue,
              unit, ratio);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t scans = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 2000;
  const std::size_t referenceScans = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 100;

  platform::LinuxDeviceSource machine;
  std::string found;
  // `found` keeps the last scan's result, which is printed after the figures.
  const double machineMs = MedianMs(scans, [&] { found = FindDevicePort(machine, "COM", "Arduino"); });

  UsbFixture fixture;
  platform::LinuxDeviceSource fixtureSource(fixture.Roots());
  std::string fixtureFound;
  const double fixtureMs = MedianMs(scans, [&] { fixtureFound = FindDevicePort(fixtureSource, "COM", "Arduino"); });
  // The fixture timing counts only if the lookup returned ttyACM63, the last of the 64 matching
  // boards. Any other result ends the run with status 1 before the reference is timed.
  if (fixtureFound != "/dev/ttyACM63") {
    std::fprintf(stderr, "the fixture scan found \"%s\", not /dev/ttyACM63\n", fixtureFound.c_str());
    return 1;
  }

  double referenceMs = 0;
  const char* referenceName = "none (built without Qt Serial Port)";
#ifdef TESTBENCH_HAVE_QTSERIALPORT
  // With a count of 1, QCoreApplication sees only the program name and not the scan counts.
  int qtArgc = 1;
  QCoreApplication app(qtArgc, argv);
  qsizetype ports = 0;
  // Storing the size keeps the call's result in use in every timed scan.
  referenceMs = MedianMs(referenceScans, [&] { ports = QSerialPortInfo::availablePorts().size(); });
  referenceName = "QSerialPortInfo::availablePorts()";
#endif

  // Both figures are set against the same reference median, taken on this machine.
  Line("device lookup, one scan of this machine", machineMs, "ms", referenceName, referenceMs);
  Line("device lookup, one scan of 64 USB ttys", fixtureMs, "ms", referenceName, referenceMs);
  std::printf("(this machine: found \"%s\"; median of %zu scans, reference median of %zu)\n", found.c_str(), scans,
              referenceScans);
  return 0;
}
