/*
 * Lifecycle status that the loop and its thread each inherit.
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace evnet {

// The status word shared by the event loop and its thread.
class RunStatus {
 public:
  // The values rise in lifecycle order; EventLoopThread::Start relies on that by waiting while the
  // status is below kRunning.
  enum Status : int32_t {
    kNull = 0,
    kInitializing = 1,
    kInitialized = 2,
    kStarting = 3,
    kRunning = 4,
    kStopping = 5,
    kStopped = 6,
  };

  bool IsRunning() const { return status_.load() == kRunning; }
  bool IsStopped() const { return status_.load() == kStopped; }
  Status status() const { return static_cast<Status>(status_.load()); }
  std::string StatusToString() const { return StatusName(status_.load()); }
  static std::string StatusName(int32_t status);

 protected:
  // Each object has its own word, so a loop and its EventLoopThread report separately.
  std::atomic<int32_t> status_{kNull};
};

}  // namespace evnet
