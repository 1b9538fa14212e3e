#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "evnet/duration.h"
#include "evnet/functor.h"
#include "evnet/run_status.h"

struct event_base;

namespace evnet {

class InvokeTimer;
class PipeEventWatcher;

// One libevent base driven by one thread. Other threads hand work over through
// QueueInLoop/RunInLoop; only the loop thread touches the base once Run started.
class EventLoop : public RunStatus {
 public:
  EventLoop();
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // Runs on the calling thread until Stop.
  void Run();
  // Any thread.
  void Stop();

  void RunInLoop(Functor functor);
  void QueueInLoop(Functor functor);

  std::shared_ptr<InvokeTimer> RunAfter(Duration delay, Functor functor);
  std::shared_ptr<InvokeTimer> RunEvery(Duration interval, Functor functor);

  bool IsInLoopThread() const { return tid_.load() == std::this_thread::get_id(); }
  size_t PendingQueueSize();
  bool IsPendingQueueEmpty();
  struct event_base* event_base() const { return base_; }

  // Expires when the loop's base is freed; handles that outlive the loop test it
  // before they touch libevent.
  std::weak_ptr<void> alive_token() const { return alive_; }

 private:
  friend class InvokeTimer;
  void Init();
  bool InitWakeupWatcher();
  void DoPendingFunctors();
  void StopInLoop();
  void TrackTimer(const std::shared_ptr<InvokeTimer>& timer);

  struct event_base* base_ = nullptr;
  bool owns_base_ = true;
  std::atomic<std::thread::id> tid_;

  std::mutex mutex_;
  std::vector<Functor> pending_functors_;  // guarded by mutex_

  std::shared_ptr<PipeEventWatcher> watcher_;
  std::atomic<bool> notified_{false};
  std::atomic<int32_t> pending_functor_count_{0};

  std::mutex timers_mutex_;
  std::vector<std::weak_ptr<InvokeTimer>> timers_;  // guarded by timers_mutex_
  size_t timers_prune_at_ = 64;

  std::shared_ptr<void> alive_;
};

}  // namespace evnet
