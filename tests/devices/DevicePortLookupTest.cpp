// The lookup's matching, cutting and walk order, on a scripted device source.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/DevicePortLookup.h"

namespace {

using platform::ClassStatus;
using platform::DeviceInfo;

// One class as the scripted source reports it. `status` is what ClassAt returns for it, and
// `devicesReadable` false makes PresentDevices fail for it.
struct ScriptedClass {
  ClassStatus status = ClassStatus::Ok;
  std::string description = "Ports (COM & LPT)";
  bool devicesReadable = true;
  std::vector<DeviceInfo> devices;
};

class ScriptedSource final : public platform::DeviceSource {
 public:
  explicit ScriptedSource(std::vector<ScriptedClass> classes) : classes_(std::move(classes)) {}

  // The class id is the index written in decimal, for example "2", and PresentDevices turns it
  // back into an index. An index past the end gives NoMoreClasses, which ends the walk.
  ClassStatus ClassAt(std::size_t index, platform::DeviceClass& out) override {
    if (index >= classes_.size()) return ClassStatus::NoMoreClasses;
    out = {std::to_string(index), classes_[index].description};
    return classes_[index].status;
  }
  bool PresentDevices(const platform::DeviceClass& deviceClass, std::vector<DeviceInfo>& out) override {
    // stoul only parses ids this source handed out, so the index is always within classes_.
    const ScriptedClass& c = classes_[std::stoul(deviceClass.id)];
    if (!c.devicesReadable) return false;
    out = c.devices;
    return true;
  }

 private:
  std::vector<ScriptedClass> classes_;
};

// A readable class with status Ok and the usual port description.
ScriptedClass Ports(std::vector<DeviceInfo> devices) { return {ClassStatus::Ok, "Ports (COM & LPT)", true, devices}; }
// A device with only a friendly name; its description stays empty.
DeviceInfo Named(std::string name) { return {std::move(name), ""}; }

// `what` is printed when a case fails. `classWord` and `tag` are passed to FindDevicePort, and
// `expected` is the port it must return.
struct LookupCase {
  const char* what;
  std::vector<ScriptedClass> classes;
  std::string classWord = "COM";
  std::string tag = "Arduino";
  std::string expected;
};

class FindDevicePortTest : public ::testing::TestWithParam<LookupCase> {};

TEST_P(FindDevicePortTest, FindsThePortOfTheLastMatchingDevice) {
  ScriptedSource source(GetParam().classes);
  EXPECT_EQ(FindDevicePort(source, GetParam().classWord, GetParam().tag), GetParam().expected) << GetParam().what;
}

// This class holds a matching COM9 device, so COM9 showing up in a result would prove the Failed
// class was not passed over.
const ScriptedClass kFailedClass{ClassStatus::Failed, "Ports (COM & LPT)", true, {Named("Arduino Due (COM9)")}};
// A class whose status is Ok but whose device set cannot be read.
const ScriptedClass kUnreadableDevices{ClassStatus::Ok, "Ports (COM & LPT)", false, {}};

// Taken together, these cases expect the following rules. The last matching device in walk order
// wins, and a later match with no port can empty the result again. A class is matched on its
// description, a device on its name, and the tag matches case-insensitively for ASCII letters
// only. A Failed class index is skipped, while an unreadable device set stops the walk but keeps
// what was found so far.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindDevicePortTest,
    ::testing::Values(
        LookupCase{"plain", {Ports({Named("Arduino Uno (COM3)")})}, "COM", "Arduino", "COM3"},
        LookupCase{"no classes", {}, "COM", "Arduino", ""},
        LookupCase{"tag absent", {Ports({Named("USB Serial Port (COM4)")})}, "COM", "Arduino", ""},
        LookupCase{"class word is case-sensitive",
                   {{ClassStatus::Ok, "Computer", true, {Named("Arduino Uno (COM3)")}}}, "COM", "Arduino", ""},
        LookupCase{"tag upper case", {Ports({Named("ARDUINO MEGA (COM12)")})}, "COM", "Arduino", "COM12"},
        LookupCase{"tag lower case", {Ports({Named("arduino mega (COM12)")})}, "COM", "Arduino", "COM12"},
        LookupCase{"tag non-ASCII letters are not folded", {Ports({Named("\xC4rduino (COM2)")})}, "COM",
                   "\xE4rduino", ""},
        LookupCase{"lower-case com is no COM: the parentheses still give the port",
                   {Ports({Named("Arduino (com4)")})}, "COM", "Arduino", "com4"},
        LookupCase{"last match wins", {Ports({Named("Arduino Uno (COM3)"), Named("Arduino Nano (COM7)")})}, "COM",
                   "Arduino", "COM7"},
        LookupCase{"last match across classes",
                   {Ports({Named("Arduino Uno (COM3)")}), Ports({}), Ports({Named("Arduino Nano (COM7)")})}, "COM",
                   "Arduino", "COM7"},
        LookupCase{"later match without ) clears the result",
                   {Ports({Named("Arduino Uno (COM3)"), Named("Arduino COM5")})}, "COM", "Arduino", ""},
        LookupCase{"cut stops at the first ) after COM", {Ports({Named("Arduino (COM3) (x)")})}, "COM", "Arduino",
                   "COM3"},
        LookupCase{"friendly name without the tag hides the description",
                   {Ports({{"USB Serial Device (COM3)", "Arduino Uno (COM3)"}})}, "COM", "Arduino", ""},
        LookupCase{"description used when there is no friendly name", {Ports({{"", "Arduino Uno (COM3)"}})},
                   "COM", "Arduino", "COM3"},
        LookupCase{"empty class word matches no class", {Ports({Named("Arduino Uno (COM3)")})}, "", "Arduino", ""},
        LookupCase{"empty tag matches no device", {Ports({Named("Arduino Uno (COM3)")})}, "COM", "", ""},
        LookupCase{"failed class index passed over",
                   {kFailedClass, Ports({Named("Arduino Uno (COM3)")}), kFailedClass}, "COM", "Arduino", "COM3"},
        LookupCase{"unreadable device set ends the lookup with what was found",
                   {Ports({Named("Arduino Uno (COM3)")}), kUnreadableDevices, Ports({Named("Arduino Nano (COM7)")})},
                   "COM", "Arduino", "COM3"},
        LookupCase{"unreadable set of a class without the word is never asked for",
                   {{ClassStatus::Ok, "Printers", false, {}}, Ports({Named("Arduino Uno (COM3)")})}, "COM",
                   "Arduino", "COM3"},
        LookupCase{"Linux name: the last parentheses hold the path",
                   {Ports({Named("Arduino SA Uno R3 (CDC ACM) (/dev/ttyACM0)")})}, "COM", "Arduino",
                   "/dev/ttyACM0"},
        LookupCase{"Linux name without parentheses gives nothing", {Ports({Named("Arduino Uno")})}, "COM",
                   "Arduino", ""},
        LookupCase{"Linux name with an unclosed last (", {Ports({Named("Arduino (/dev/ttyACM1) (x")})}, "COM",
                   "Arduino", "/dev/ttyACM1"},
        LookupCase{"the path past 256 characters is cut off",
                   {Ports({Named("Arduino " + std::string(240, 'x') + " (/dev/ttyACM0)")})}, "COM", "Arduino",
                   ""},
        LookupCase{"a zero byte ends the name",
                   {Ports({Named(std::string("Arduino (/dev/ttyACM0)\0 (/dev/ttyS9)", 36))})}, "COM", "Arduino",
                   "/dev/ttyACM0"}));

// The friendly name is preferred, and a friendly name starting with a zero byte counts as empty. A
// name of 300 characters is cut to 256.
TEST(GetDeviceNameTest, FriendlyNameElseDescriptionCutAt256Characters) {
  EXPECT_EQ(GetDeviceName({"Friendly", "Description"}), "Friendly");
  EXPECT_EQ(GetDeviceName({"", "Description"}), "Description");
  EXPECT_EQ(GetDeviceName({std::string("\0x", 2), "Description"}), "Description");
  EXPECT_EQ(GetDeviceName({"", ""}), "");
  EXPECT_EQ(GetDeviceName({std::string(300, 'a'), ""}), std::string(256, 'a'));
}

// Positions are 1-based and 0 means not found. A start below 1 searches from the first character,
// and an empty search text gives 0. For example, "COM" in "Arduino (COM3)" is found at 10, because
// "Arduino (" takes 9 characters.
TEST(PosFromTest, FindsTheFirstOccurrenceAtOrAfterTheStart) {
  struct Case {
    const char* sub;
    const char* text;
    int start;
    int expected;
  };
  const Case cases[] = {
      {")", "a)b)", 3, 4}, {")", "a)b)", 5, 0},   {")", "a)b)", 0, 2},  {")", "a)b)", 1, 2},
      {")", "a)b)", -7, 2}, {")", "a)b)", 4, 4},  {"", "a)b)", 1, 0},   {"", "a)b)", 3, 0},
      {"b)", "a)b)", 1, 3}, {"b)c", "a)b)", 1, 0}, {")", "", 1, 0},     {"COM", "Arduino (COM3)", 1, 10},
  };
  // The message spells out the failing call, since the cases share no names.
  for (const Case& c : cases) {
    EXPECT_EQ(PosFrom(c.sub, c.text, c.start), c.expected)
        << "PosFrom(\"" << c.sub << "\", \"" << c.text << "\", " << c.start << ")";
  }
}

}  // namespace
