/*
 * Opens a new pseudo-terminal, opens its slave side in raw mode, and hands both descriptors and
 * the slave's path to BoardPty; any failing step yields nothing and an errno value.
 */
#include "BoardPty.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <array>
#include <cerrno>

namespace {

// A board's serial line carries bytes as they are: no echo, no line editing, no translation.
int MakeRaw(int fd) {
  termios settings{};
  if (::tcgetattr(fd, &settings) != 0) return errno;
  ::cfmakeraw(&settings);
  ::cfsetspeed(&settings, B19200);
  // cfmakeraw leaves these flags alone: CLOCAL ignores modem control lines and CREAD enables the
  // receiver.
  settings.c_cflag |= CLOCAL | CREAD;
  return ::tcsetattr(fd, TCSANOW, &settings) == 0 ? 0 : errno;
}

}  // namespace

std::optional<BoardPty> BoardPty::Open(int& error) {
  platform::FileDescriptor master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
  std::array<char, 128> name{};
  if (!master.valid() || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0 ||
      ::ptsname_r(master.get(), name.data(), name.size()) != 0) {
    error = errno;
    return std::nullopt;
  }
  platform::FileDescriptor slave(::open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
  if (!slave.valid()) {
    error = errno;
    return std::nullopt;
  }
  error = MakeRaw(slave.get());
  if (error != 0) return std::nullopt;
  return BoardPty(std::move(master), std::move(slave), name.data());
}

// TIOCNXCL clears exclusive mode for the whole terminal, so clearing it through the board's own
// slave descriptor frees the port for the bench.
void BoardPty::ClearExclusiveMode() const { ::ioctl(slave_.get(), TIOCNXCL); }
