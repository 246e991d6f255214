#pragma once
// A worker thread's queue of requests: any thread posts without waiting, the owner takes without waiting, and
// the owner's idle wait returns when its stop event is set or a request is queued.
//
// The queue exists from the moment its thread object is made, so posts succeed before the thread first looks
// at it. Once the owner closes it (it ends), posts are refused and the refused request's block is freed.
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/Block.h"
#include "platform/Event.h"

namespace platform {

struct Request {
  std::uint32_t message = 0;
  std::uint32_t wParam = 0;
  Block block;
};

class RequestQueue {
 public:
  RequestQueue();
  RequestQueue(const RequestQueue&) = delete;
  RequestQueue& operator=(const RequestQueue&) = delete;

  // Queues the request; false when the queue is closed (the request and its block are dropped). Never waits.
  bool Post(Request request);
  // The oldest request, or nullopt when none is queued.
  std::optional<Request> TryTake();
  // Waits without limit: kWaitObject0 when `stop` is set (it wins when both hold), kWaitObject0 + 1 when a
  // request is queued, kWaitFailed on failure.
  std::uint32_t WaitForStopOrRequest(Event& stop);
  // Refuses further posts and frees every request still queued. Returns how many were dropped.
  std::size_t Close();
  std::size_t Size() const;
  bool IsClosed() const;

 private:
  mutable std::mutex mutex_;
  std::deque<Request> requests_;
  bool closed_ = false;
  std::unique_ptr<Event> notEmpty_;
};

}  // namespace platform
