#pragma once
// A fault that tests arm in the layer: after `skip` more successful attempts, the next `count` fail.
#include <mutex>

namespace platform {

class InjectedFault {
 public:
  void Arm(int skip, int count) {
    std::lock_guard lock(mutex_);
    skip_ = skip;
    count_ = count;
  }

  // True when this attempt is one that must fail.
  bool Take() {
    std::lock_guard lock(mutex_);
    if (count_ <= 0) return false;
    if (skip_ > 0) {
      --skip_;
      return false;
    }
    --count_;
    return true;
  }

 private:
  std::mutex mutex_;
  int skip_ = 0;
  int count_ = 0;
};

}  // namespace platform
