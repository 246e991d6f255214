#include "platform/NotifyWindow.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iterator>
#include <new>
#include <optional>
#include <utility>

namespace platform {
namespace {

// What outlives the window object for as long as one of its messages is being handed to its proc.
struct WindowCore {
  explicit WindowCore(WindowProc windowProc) : proc(std::move(windowProc)) {}
  WindowProc proc;
  std::atomic<bool> destroyed{false};
};

struct QueuedMessage {
  std::uint64_t sequence;
  std::shared_ptr<WindowCore> window;
  Message message;
};

}  // namespace

struct PlainMessageLoop::State {
  std::mutex mutex;
  std::condition_variable posted;
  std::deque<QueuedMessage> queue;
  std::uint64_t nextSequence = 0;
  bool loopGone = false;

  bool Post(const std::shared_ptr<WindowCore>& window, Message message) {
    std::lock_guard lock(mutex);
    if (loopGone || window->destroyed.load()) return false;
    try {
      queue.push_back(QueuedMessage{nextSequence++, window, std::move(message)});
    } catch (const std::bad_alloc&) {
      return false;
    }
    posted.notify_one();
    return true;
  }

  // Takes the window's undelivered messages out; the caller frees them outside the lock.
  std::deque<QueuedMessage> Forget(const WindowCore* window) {
    std::deque<QueuedMessage> dropped;
    std::lock_guard lock(mutex);
    auto mine = std::stable_partition(queue.begin(), queue.end(),
                                      [window](const QueuedMessage& queued) { return queued.window.get() != window; });
    std::move(mine, queue.end(), std::back_inserter(dropped));
    queue.erase(mine, queue.end());
    return dropped;
  }

  // The oldest message posted before `sequenceLimit`, if any.
  std::optional<QueuedMessage> TakeBefore(std::uint64_t sequenceLimit) {
    std::lock_guard lock(mutex);
    if (queue.empty() || queue.front().sequence >= sequenceLimit) return std::nullopt;
    QueuedMessage front = std::move(queue.front());
    queue.pop_front();
    return front;
  }
};

namespace {

class PlainNotifyWindow final : public NotifyWindow {
 public:
  PlainNotifyWindow(std::shared_ptr<PlainMessageLoop::State> loop, WindowProc proc)
      : loop_(std::move(loop)), core_(std::make_shared<WindowCore>(std::move(proc))) {}

  ~PlainNotifyWindow() override {
    {
      // Marked under the loop's lock so no post can slip in between the mark and the sweep.
      std::lock_guard lock(loop_->mutex);
      core_->destroyed.store(true);
    }
    loop_->Forget(core_.get());
  }

  PlainNotifyWindow(const PlainNotifyWindow&) = delete;
  PlainNotifyWindow& operator=(const PlainNotifyWindow&) = delete;

  bool Post(Message message) override { return loop_->Post(core_, std::move(message)); }

 private:
  std::shared_ptr<PlainMessageLoop::State> loop_;
  std::shared_ptr<WindowCore> core_;
};

}  // namespace

PlainMessageLoop::PlainMessageLoop() : state_(std::make_shared<State>()) {}

PlainMessageLoop::~PlainMessageLoop() {
  std::deque<QueuedMessage> dropped;
  std::lock_guard lock(state_->mutex);
  state_->loopGone = true;
  dropped.swap(state_->queue);
}

std::shared_ptr<NotifyWindow> PlainMessageLoop::CreateNotifyWindow(WindowProc proc) {
  return std::make_shared<PlainNotifyWindow>(state_, std::move(proc));
}

std::size_t PlainMessageLoop::DispatchPending() {
  std::uint64_t limit = 0;
  {
    std::lock_guard lock(state_->mutex);
    limit = state_->nextSequence;
  }
  // Messages that procs post while this runs wait for the next call, so one call always ends.
  std::size_t handed = 0;
  while (std::optional<QueuedMessage> queued = state_->TakeBefore(limit)) {
    // A proc may have destroyed this window since the message was taken out.
    if (queued->window->destroyed.load()) continue;
    queued->window->proc(queued->message);
    ++handed;
  }
  return handed;
}

std::size_t PlainMessageLoop::WaitAndDispatch(std::uint32_t timeoutMs) {
  {
    std::unique_lock lock(state_->mutex);
    state_->posted.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !state_->queue.empty(); });
  }
  return DispatchPending();
}

bool PlainMessageLoop::DispatchUntil(const std::function<bool()>& done, std::uint32_t timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    // Short slices, so a condition that turns true without a message is still seen in time.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    WaitAndDispatch(static_cast<std::uint32_t>(std::clamp<long long>(left, 1, 10)));
  }
  return true;
}

}  // namespace platform
