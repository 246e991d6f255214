#include "platform/RequestQueue.h"

#include <new>
#include <utility>

namespace platform {

RequestQueue::RequestQueue() : notEmpty_(CreateLayerEvent(false)) {}

bool RequestQueue::Post(Request request) {
  std::lock_guard lock(mutex_);
  if (closed_) return false;  // `request` and its block are freed on return
  try {
    requests_.push_back(std::move(request));
  } catch (const std::bad_alloc&) {
    return false;
  }
  notEmpty_->Set();
  return true;
}

std::optional<Request> RequestQueue::TryTake() {
  std::lock_guard lock(mutex_);
  if (requests_.empty()) return std::nullopt;
  Request request = std::move(requests_.front());
  requests_.pop_front();
  // Reset under the same lock as Post's Set, so the event always tells whether the queue holds anything.
  if (requests_.empty()) notEmpty_->Reset();
  return request;
}

std::uint32_t RequestQueue::WaitForStopOrRequest(Event& stop) {
  Event* const events[] = {&stop, notEmpty_.get()};
  return WaitForAny(events, kInfinite);
}

std::size_t RequestQueue::Close() {
  std::deque<Request> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(requests_);
    notEmpty_->Reset();
  }
  return dropped.size();  // their blocks are freed here, outside the lock
}

std::size_t RequestQueue::Size() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

bool RequestQueue::IsClosed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

}  // namespace platform
