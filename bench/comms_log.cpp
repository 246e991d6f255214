// What a comms log line costs the link's threads: while the log is off (every chunk still calls it) against an
// empty out-of-line call, and while it is on against fputs of the same line to a buffered FILE, in the same run.
// Each figure is the best of a few rounds, since the machine is shared.
//
// Prints one line per figure: <figure>: <value> <unit> (reference <name> <value> <unit>, ratio <r>)
// Usage: comms_log [calls]
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Comm32/CommsLog.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRounds = 5;

template <typename Body>
double NanosecondsPerCall(std::size_t calls, Body body) {
  double best = 1e300;
  for (int round = 0; round < kRounds; ++round) {
    const auto start = Clock::now();
    for (std::size_t i = 0; i < calls; ++i) body();
    const std::chrono::duration<double, std::nano> spent = Clock::now() - start;
    best = std::min(best, spent.count() / static_cast<double>(calls));
  }
  return best;
}

// What any call into another unit costs at the least.
[[gnu::noinline]] void EmptyCall(const char* text) { asm volatile("" : : "r"(text) : "memory"); }

void Report(const char* figure, double value, const char* reference, double referenceValue) {
  std::printf("%s: %.4g ns/call (reference %s %.4g ns/call, ratio %.4g)\n", figure, value, reference,
              referenceValue, value / referenceValue);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t calls = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1'000'000;
  const char* line = "Got something from Comm port!!!";

  SetLogFileName("");
  const double off = NanosecondsPerCall(calls, [&] { LogMessage(line); });
  const double empty = NanosecondsPerCall(calls, [&] { EmptyCall(line); });
  Report("LogMessage while off", off, "empty out-of-line call", empty);

  char pattern[] = "/tmp/comms-log-bench-XXXXXX";
  const int fd = ::mkstemp(pattern);
  if (fd < 0) {
    std::perror("mkstemp");
    return 1;
  }
  ::close(fd);
  const std::string path = pattern;
  SetLogFileName(path);
  OpenLogFile(path);
  const double on = NanosecondsPerCall(calls, [&] { LogMessage(line); });
  CloseLogFile();
  SetLogFileName("");

  std::FILE* file = std::fopen(path.c_str(), "wb");
  const double plain = NanosecondsPerCall(calls, [&] {
    std::fputs(line, file);
    std::fputs("\r\n", file);
  });
  std::fclose(file);
  ::unlink(path.c_str());
  Report("LogMessage while on, to a file", on, "fputs of the line and CR LF", plain);
  return 0;
}
