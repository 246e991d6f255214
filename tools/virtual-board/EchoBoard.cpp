/*
 * Runs the echo loop. One poll waits on the ending-signal descriptor, the pty master and the close
 * watch, and its timeout is set by the earliest delayed batch. Input is read into batches, minus
 * random drops, each stamped with its due time. Due batches move into a capped output buffer, and
 * that buffer is written whenever the master can take it. A close of the bench's end clears
 * exclusive mode.
 */
#include "EchoBoard.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace {

// What the board holds back when the bench does not read: a real board's buffer is smaller still.
constexpr std::size_t kMaxPendingOutput = 1 << 20;

}  // namespace

EchoBoard::EchoBoard(const BoardPty& pty, const BoardOptions& options, int signals, int closes)
    : pty_(pty), options_(options), signals_(signals), closes_(closes), drop_(options.dropRate) {}

void EchoBoard::Run() {
  for (;;) {
    // POLLOUT is requested only while output is pending, because an idle master is nearly always
    // writable and would make poll return at once.
    std::array<pollfd, 3> fds{{{signals_, POLLIN, 0},
                               {pty_.master(), static_cast<short>(POLLIN | (output_.empty() ? 0 : POLLOUT)), 0},
                               {closes_, POLLIN, 0}}};
    const int ready = ::poll(fds.data(), fds.size(), PollTimeoutMs());
    if (ready < 0 && errno != EINTR) return;
    if ((fds[0].revents & POLLIN) != 0) return;
    if ((fds[2].revents & POLLIN) != 0) DrainCloseEvents();
    if ((fds[1].revents & POLLIN) != 0) {
      TakeInput();
    } else if ((fds[1].revents & (POLLHUP | POLLERR)) != 0) {
      // Not expected while the board holds the bench's end open; should a hang-up come anyway, wait for the
      // bench's next open without spinning, still listening for the ending signals.
      pollfd signals{signals_, POLLIN, 0};
      if (::poll(&signals, 1, 10) == 1) return;
    }
    ReleaseDueBytes();
    if (!output_.empty()) WriteOutput();
  }
}

int EchoBoard::PollTimeoutMs() const {
  if (delayed_.empty()) return -1;
  // Rounding up keeps poll from waking before the front batch is due: 2.3 ms left gives 3.
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(delayed_.front().due - Clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, wait.count()));
}

void EchoBoard::TakeInput() {
  std::array<std::uint8_t, 4096> buffer{};
  const ssize_t got = ::read(pty_.master(), buffer.data(), buffer.size());
  if (got <= 0) return;
  Delayed arrived{Clock::now() + std::chrono::milliseconds(options_.delayMs), {}};
  for (ssize_t i = 0; i < got; ++i) {
    // With a zero rate the distribution is never consulted, so no random numbers are drawn.
    if (options_.dropRate == 0.0 || !drop_(random_)) arrived.bytes.push_back(buffer[static_cast<std::size_t>(i)]);
  }
  if (!arrived.bytes.empty()) delayed_.push_back(std::move(arrived));
}

void EchoBoard::ReleaseDueBytes() {
  const Clock::time_point now = Clock::now();
  while (!delayed_.empty() && delayed_.front().due <= now) {
    const std::vector<std::uint8_t>& bytes = delayed_.front().bytes;
    // Room is 0 once output holds the cap, so the rest of a batch is discarded; the batch is
    // popped even when only part of it was copied.
    const std::size_t room = kMaxPendingOutput - std::min(kMaxPendingOutput, output_.size());
    output_.insert(output_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(room, bytes.size())));
    delayed_.pop_front();
  }
}

void EchoBoard::WriteOutput() {
  const ssize_t written = ::write(pty_.master(), output_.data(), output_.size());
  if (written > 0) output_.erase(output_.begin(), output_.begin() + written);
}

void EchoBoard::DrainCloseEvents() {
  std::array<char, 4096> events{};
  while (::read(closes_, events.data(), events.size()) > 0) {
  }
  pty_.ClearExclusiveMode();
}
