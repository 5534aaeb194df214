// Morvane engine: a one-shot count that threads count down and wait on.
#pragma once

#include <condition_variable>
#include <mutex>

namespace morvane {

// Like std::latch, but on a mutex and a condition variable: the libstdc++ of
// GCC 12 for Windows (mingw-w64, no futex) implements atomic waits, and
// std::latch with them, in a way that can miss a notification and leave a
// waiter asleep for good.
class Latch {
 public:
  explicit Latch(int count) : count_(count) {}
  Latch(const Latch&) = delete;
  Latch& operator=(const Latch&) = delete;

  void CountDown() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      --count_;
    }
    zero_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    zero_.wait(lock, [this] { return count_ <= 0; });
  }
  void ArriveAndWait() {
    CountDown();
    Wait();
  }

 private:
  std::mutex mutex_;
  std::condition_variable zero_;
  int count_;
};

}  // namespace morvane
