/*
 * Translates between LineSettings and the termios attributes of an open port. MakeRawLine puts the
 * line in raw 8-bit mode for the I/O service, and ReadLineSettings decodes speed, byte size, stop
 * bits, parity and hardware flow. WriteLineSettings encodes these onto the current attributes,
 * applies them, then reads them back. If any field did not take, it restores the old attributes.
 * Each function returns 0 or an errno value.
 */
#include "platform/SerialLine.h"

#include <termios.h>

#include <array>
#include <cerrno>
#include <utility>

namespace platform {
namespace {

// The B0 entry lets SpeedToRate report 0 for a hang-up speed, while RateToSpeed refuses a rate of
// 0; any speed not listed also reads as 0.
constexpr std::array<std::pair<std::uint32_t, speed_t>, 31> kRates{{
    {50, B50},         {75, B75},         {110, B110},         {134, B134},         {150, B150},
    {200, B200},       {300, B300},       {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000},
    {4000000, B4000000}, {0, B0},
}};

constexpr std::array<std::pair<std::uint8_t, tcflag_t>, 4> kByteSizes{{
    {5, CS5}, {6, CS6}, {7, CS7}, {8, CS8},
}};

// Parity codes as LineSettings carries them; ApplyParity refuses any other value.
enum Parity : std::uint8_t { kNone = 0, kOdd = 1, kEven = 2, kMark = 3, kSpace = 4 };

bool RateToSpeed(std::uint32_t rate, speed_t& speed) {
  for (const auto& [r, s] : kRates) {
    if (r == rate && rate != 0) {
      speed = s;
      return true;
    }
  }
  return false;
}

std::uint32_t SpeedToRate(speed_t speed) {
  for (const auto& [r, s] : kRates) {
    if (s == speed) return r;
  }
  return 0;
}

std::uint8_t ParityOf(const termios& line) {
  if (!(line.c_cflag & PARENB)) return kNone;
  const bool odd = (line.c_cflag & PARODD) != 0;
  // CMSPAR makes parity sticky: with PARODD the bit is always mark, without it always space.
  if (line.c_cflag & CMSPAR) return odd ? kMark : kSpace;
  return odd ? kOdd : kEven;
}

bool ApplyParity(std::uint8_t parity, termios& line) {
  // All three bits are cleared first so, for example, going from mark to even leaves no CMSPAR
  // behind.
  line.c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD | CMSPAR);
  switch (parity) {
    case kNone: return true;
    case kOdd: line.c_cflag |= PARENB | PARODD; return true;
    case kEven: line.c_cflag |= PARENB; return true;
    case kMark: line.c_cflag |= PARENB | PARODD | CMSPAR; return true;
    case kSpace: line.c_cflag |= PARENB | CMSPAR; return true;
    default: return false;
  }
}

bool ApplyByteSize(std::uint8_t byteSize, termios& line) {
  for (const auto& [bits, flag] : kByteSizes) {
    if (bits == byteSize) {
      line.c_cflag = (line.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | flag;
      return true;
    }
  }
  return false;
}

std::uint8_t ByteSizeOf(const termios& line) {
  for (const auto& [bits, flag] : kByteSizes) {
    if ((line.c_cflag & CSIZE) == flag) return bits;
  }
  return 8;
}

// Two stop bits on a 5-bit line are one and a half on the wire, as UARTs do it.
bool ApplyStopBits(std::uint8_t stopBits, std::uint8_t byteSize, termios& line) {
  // Code 0 is one stop bit, 1 is one and a half and needs 5-bit bytes, and 2 is two and needs 6
  // bits or more; both 1 and 2 set CSTOPB. For example code 1 with byteSize 8 is refused.
  const bool oneAndHalf = stopBits == 1;
  if (stopBits > 2 || (oneAndHalf && byteSize != 5) || (stopBits == 2 && byteSize == 5)) return false;
  if (stopBits == 0) {
    line.c_cflag &= ~static_cast<tcflag_t>(CSTOPB);
  } else {
    line.c_cflag |= CSTOPB;
  }
  return true;
}

std::uint8_t StopBitsOf(const termios& line) {
  if (!(line.c_cflag & CSTOPB)) return 0;
  // CSTOPB reads back as 1 on a 5-bit line and as 2 otherwise, the inverse of ApplyStopBits.
  return ByteSizeOf(line) == 5 ? 1 : 2;
}

int ReadTermios(const FileDescriptor& port, termios& line) {
  return ::tcgetattr(port.get(), &line) == 0 ? 0 : errno;
}

}  // namespace

int MakeRawLine(const FileDescriptor& port) {
  termios line{};
  if (const int err = ReadTermios(port, line)) return err;
  // Turns off all input translation, parity marking and stripping, software flow control and break
  // handling, so every byte arrives as it was sent.
  line.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | IGNPAR | PARMRK | INPCK | ISTRIP | INLCR | IGNCR |
                                         ICRNL | IUCLC | IXON | IXOFF | IXANY | IMAXBEL | IUTF8);
  line.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  line.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL | ECHOPRT | ECHOKE | ICANON |
                                         ISIG | IEXTEN | XCASE | NOFLSH | TOSTOP);
  // CLOCAL ignores the modem control lines so the port does not wait for carrier, and CREAD
  // enables the receiver.
  line.c_cflag = (line.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS8 | CLOCAL | CREAD;
  // One byte is enough to wake a poll; the read interval is timed by the I/O service, not by VTIME.
  line.c_cc[VMIN] = 1;
  line.c_cc[VTIME] = 0;
  return ::tcsetattr(port.get(), TCSANOW, &line) == 0 ? 0 : errno;
}

int ReadLineSettings(const FileDescriptor& port, LineSettings& settings) {
  termios line{};
  if (const int err = ReadTermios(port, line)) return err;
  settings.baudRate = SpeedToRate(::cfgetospeed(&line));
  settings.byteSize = ByteSizeOf(line);
  settings.stopBits = StopBitsOf(line);
  settings.parity = ParityOf(line);
  settings.hardwareFlow = (line.c_cflag & CRTSCTS) != 0;
  return 0;
}

int WriteLineSettings(const FileDescriptor& port, const LineSettings& settings) {
  termios line{};
  if (const int err = ReadTermios(port, line)) return err;
  // The attributes as found are kept so a change that only partly takes can be undone.
  const termios found = line;
  speed_t speed = B0;
  // All four fields are checked and encoded on the local copy before anything is applied, so a bad
  // field returns EINVAL with the port untouched.
  if (!RateToSpeed(settings.baudRate, speed) || !ApplyByteSize(settings.byteSize, line) ||
      !ApplyStopBits(settings.stopBits, settings.byteSize, line) || !ApplyParity(settings.parity, line)) {
    return EINVAL;
  }
  ::cfsetispeed(&line, speed);
  ::cfsetospeed(&line, speed);
  if (settings.hardwareFlow) {
    line.c_cflag |= CRTSCTS;
  } else {
    line.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
  }
  if (::tcsetattr(port.get(), TCSANOW, &line) != 0) return errno;
  // tcsetattr succeeds when any part was taken; make sure all of it was.
  LineSettings applied;
  if (const int err = ReadLineSettings(port, applied)) return err;
  // For example a driver that takes 8N1 but not CRTSCTS still lets tcsetattr succeed, but
  // hardwareFlow reads back false, so the old attributes are restored and EINVAL returned.
  const bool taken = applied.baudRate == settings.baudRate && applied.byteSize == settings.byteSize &&
                     applied.stopBits == settings.stopBits && applied.parity == settings.parity &&
                     applied.hardwareFlow == settings.hardwareFlow;
  if (taken) return 0;
  ::tcsetattr(port.get(), TCSANOW, &found);  // leave the line as it was rather than half changed
  return EINVAL;
}

}  // namespace platform
