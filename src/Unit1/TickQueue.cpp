#include "Unit1/TickQueue.h"

void TickQueue::Push(const SentTick& tick) {
  std::lock_guard guard(lock_);
  pending_.push_back(tick);
}

void TickQueue::TakeAll(std::vector<SentTick>& out) {
  out.clear();
  std::lock_guard guard(lock_);
  out.swap(pending_);  // both buffers keep their capacity, so a steady feed allocates nothing
}

void TickQueue::Clear() {
  std::lock_guard guard(lock_);
  pending_.clear();
}
