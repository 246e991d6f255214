// virtual-board: a pseudo-terminal that behaves as an echoing board and registers itself where the bench's
// device lookup finds it.
#include <signal.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BoardOptions.h"
#include "BoardPty.h"
#include "EchoBoard.h"
#include "devices/DevicePortLookup.h"
#include "platform/FileDescriptor.h"
#include "platform/LinuxDeviceSource.h"

namespace {

// Virtual boards are left out of the lookup, so only a real board counts: the exit status is 0
// when FindDevicePort finds a "COM" port matching "Arduino", else 1.
int Probe() {
  platform::DeviceRoots roots;
  roots.virtualBoards = false;
  platform::LinuxDeviceSource source(roots);
  return FindDevicePort(source, "COM", "Arduino").empty() ? 1 : 0;
}

int Fail(const char* step, int error) {
  std::fprintf(stderr, "virtual-board: %s: %s\n", step, std::strerror(error));
  return 1;
}

// The ending signals arrive through a descriptor, so the registration is removed by ordinary code.
platform::FileDescriptor BlockEndingSignals() {
  // Blocking first keeps these signals queued for the signalfd instead of running their default
  // action.
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGINT);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGHUP);
  ::sigprocmask(SIG_BLOCK, &ending, nullptr);
  ::signal(SIGPIPE, SIG_IGN);  // a closed stdout must not end the board before it unregisters
  return platform::FileDescriptor(::signalfd(-1, &ending, SFD_CLOEXEC | SFD_NONBLOCK));
}

int RunBoard(const BoardOptions& options) {
  const platform::FileDescriptor signals = BlockEndingSignals();
  if (!signals.valid()) return Fail("signalfd", errno);
  int error = 0;
  const auto pty = BoardPty::Open(error);
  if (!pty) return Fail("pseudo-terminal", error);
  // The watch reports each close of the bench's end, which EchoBoard uses to clear a left-over
  // exclusive mode.
  const platform::FileDescriptor closes(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  if (!closes.valid() || ::inotify_add_watch(closes.get(), pty->path().c_str(), IN_CLOSE) < 0) {
    return Fail("watching the port", errno);
  }
  const auto registration = platform::VirtualBoardRegistration::Create(
      platform::VirtualBoardDirectory(), {options.name, pty->path(), ::getpid()}, error);
  if (!registration) return Fail("registering", error);
  // The path is printed only after registering, so whoever reads it can already look the port up;
  // the flush matters when stdout is a pipe.
  std::printf("%s\n", pty->path().c_str());
  std::fflush(stdout);
  // Run returns on an ending signal, so these locals go out of scope normally.
  EchoBoard(*pty, options, signals.get(), closes.get()).Run();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  // --help counts only as the sole argument; anywhere else it is an unknown argument, exiting with
  // status 2.
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kBoardUsage, stdout);
    return 0;
  }
  const auto options = ParseBoardOptions(std::vector<std::string>(argv + 1, argv + argc), error);
  if (!options) {
    std::fprintf(stderr, "virtual-board: %s\n%s", error.c_str(), kBoardUsage);
    return 2;
  }
  return options->probe ? Probe() : RunBoard(*options);
}
