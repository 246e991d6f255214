#pragma once
// The board's behaviour: every byte that comes in goes back out, as an echo sketch does, optionally late or
// not at all. Runs until SIGINT, SIGTERM or SIGHUP.
#include <chrono>
#include <cstdint>
#include <deque>
#include <random>
#include <vector>

#include "BoardOptions.h"
#include "BoardPty.h"
#include "platform/FileDescriptor.h"

class EchoBoard {
 public:
  // `signals` is a signalfd for the signals that end the board; `closes` an inotify descriptor watching the
  // bench's end of the pty for closes.
  EchoBoard(const BoardPty& pty, const BoardOptions& options, int signals, int closes);

  void Run();

 private:
  using Clock = std::chrono::steady_clock;
  struct Delayed {
    Clock::time_point due;
    std::vector<std::uint8_t> bytes;
  };

  int PollTimeoutMs() const;
  void TakeInput();
  void ReleaseDueBytes();
  void WriteOutput();
  void DrainCloseEvents();

  const BoardPty& pty_;
  BoardOptions options_;
  int signals_;
  int closes_;
  std::deque<Delayed> delayed_;
  std::vector<std::uint8_t> output_;
  std::mt19937 random_{std::random_device{}()};
  std::bernoulli_distribution drop_;
};
