#pragma once

#include <atomic>
#include <thread>

namespace util {

// A lock for critical sections of a few dozen instructions that a busy thread enters
// for every item it hands over. Unlike a mutex, its release is a plain store: the
// releasing thread does not wait for the memory it wrote inside (a freshly copied log
// record) to reach the cache first. A waiter spins briefly, then yields. A Lockable, so
// std::condition_variable_any waits on it.
class SpinLock {
 public:
  void lock() {
    for (int spins = 0; locked_.exchange(true, std::memory_order_acquire); ++spins) {
      while (locked_.load(std::memory_order_relaxed)) {
        if (spins < 64) {
          __builtin_ia32_pause();
          ++spins;
        } else {
          std::this_thread::yield();
        }
      }
    }
  }
  bool try_lock() { return !locked_.exchange(true, std::memory_order_acquire); }
  void unlock() { locked_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> locked_{false};
};

}  // namespace util
