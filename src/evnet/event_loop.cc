/*
 * Drives one libevent base from one thread and takes work from any thread through a mutex-guarded
 * functor queue. The constructor creates the base and the socket-pair wake-up watcher, and Run
 * registers that watcher and dispatches. The first functor queued since the last drain sends one
 * byte, which makes the loop thread run DoPendingFunctors. Stop goes through the same queue, so
 * StopInLoop always runs on the loop thread. Timers register weakly through TrackTimer, so the
 * destructor can abandon any left before it frees the base.
 */
#include "evnet/event_loop.h"

#include <event2/event.h>
#include <signal.h>

#include "evnet/event_watcher.h"
#include "evnet/invoke_timer.h"
#include "evnet/log.h"
#include "evnet/sockets.h"

namespace evnet {

// SIGPIPE is ignored so a write to a closed socket returns an error instead of ending the process.
EventLoop::EventLoop() : tid_(std::this_thread::get_id()), alive_(std::make_shared<int>(0)) {
  EVNET_INFO;
  sockets::IgnoreSigPipe();
  status_.store(kNull);
  struct event_config* cfg = event_config_new();
  if (cfg) {
    // Without the cached time, each time query inside callbacks reads the clock afresh rather than
    // reusing one value per loop iteration.
    event_config_set_flag(cfg, EVENT_BASE_FLAG_NO_CACHE_TIME);
    base_ = event_base_new_with_config(cfg);
    event_config_free(cfg);
  }
  // LOG(FATAL) aborts, so code after this line can assume base_ is set.
  if (!base_) LOG(FATAL) << "evnet::EventLoop::EventLoop this=" << this << " event_base_new failed.";
  Init();
}

void EventLoop::Init() {
  EVNET_INFO;
  status_.store(kInitializing);
  tid_.store(std::this_thread::get_id());
  if (!InitWakeupWatcher()) EVNET_LOG(FATAL) << "PipeEventWatcher init failed.";
  status_.store(kInitialized);
}

bool EventLoop::InitWakeupWatcher() {
  // The handler captures this, so the watcher must go before the loop does; the destructor resets
  // it before it frees the base.
  watcher_ = std::make_shared<PipeEventWatcher>(this, [this] { DoPendingFunctors(); });
  return watcher_->Init();
}

EventLoop::~EventLoop() {
  EVNET_INFO;
  // Everything that still refers to the base goes before the base: timers that
  // never fired, then work that never ran (its captures may own channels).
  std::vector<std::weak_ptr<InvokeTimer>> timers;
  {
    std::lock_guard<std::mutex> lock(timers_mutex_);
    timers.swap(timers_);
  }
  for (auto& weak : timers) {
    if (auto timer = weak.lock()) timer->Abandon();
  }
  // Destroying a swapped-out batch can queue more work, so swapping repeats until a swap finds the
  // queue empty; none of this work runs.
  for (;;) {
    std::vector<Functor> left;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      left.swap(pending_functors_);
    }
    if (left.empty()) break;
  }
  watcher_.reset();
  // Expiring the token makes surviving watchers and channels skip event_del on the base freed
  // next.
  alive_.reset();
  if (base_ && owns_base_) event_base_free(base_);
  base_ = nullptr;
}

void EventLoop::Run() {
  EVNET_INFO;
  status_.store(kStarting);
  // Run takes over the loop thread identity, so IsInLoopThread is true on the thread that
  // dispatches, not on the constructing one.
  tid_.store(std::this_thread::get_id());
  if (!watcher_->AsyncWait()) EVNET_LOG(FATAL) << "PipeEventWatcher init failed.";
  status_.store(kRunning);
  int rc = event_base_dispatch(base_);
  // event_base_dispatch returns 0 after loopexit, 1 when no event was registered and -1 on
  // failure.
  if (rc == 1) {
    EVNET_LOG(ERROR) << "event_base_dispatch error: no event registered";
  } else if (rc == -1) {
    int err = errno;
    EVNET_LOG(ERROR) << "event_base_dispatch error " << err << " " << sockets::ErrorText(err);
  }
  // The wake-up watcher stays until the destructor: other threads may still
  // notify it, and a stopped loop simply never reads the byte.
  EVNET_INFO << "EventLoop stopped, tid=" << std::this_thread::get_id();
  status_.store(kStopped);
}

void EventLoop::Stop() {
  EVNET_INFO;
  status_.store(kStopping);
  EVNET_INFO << "EventLoop::Stop";
  QueueInLoop([this] { StopInLoop(); });
}

void EventLoop::StopInLoop() {
  EVNET_INFO << "EventLoop is stopping now, tid=" << std::this_thread::get_id();
  // Functors may queue more functors, so the drain repeats until the queue is seen empty after a
  // batch.
  auto drain = [this] {
    for (int i = 0;; ++i) {
      EVNET_TRACE << "calling DoPendingFunctors index=" << i;
      DoPendingFunctors();
      if (IsPendingQueueEmpty()) break;
    }
  };
  EVNET_INFO << "before event_base_loopexit, we invoke DoPendingFunctors";
  drain();
  EVNET_INFO << "start event_base_loopexit";
  // loopexit only ends dispatch after the current iteration, so work queued meanwhile is drained
  // again below.
  event_base_loopexit(base_, nullptr);
  EVNET_INFO << "after event_base_loopexit, we invoke DoPendingFunctors";
  drain();
  EVNET_INFO << "end of StopInLoop";
}

void EventLoop::RunInLoop(Functor functor) {
  // Before Run, or from another thread, work is queued; a byte sent before Run stays in the socket
  // and is read once Run registers the watcher.
  if (IsRunning() && IsInLoopThread()) {
    functor();
  } else {
    QueueInLoop(std::move(functor));
  }
}

void EventLoop::QueueInLoop(Functor functor) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_functors_.emplace_back(std::move(functor));
  }
  ++pending_functor_count_;
  EVNET_TRACE << "queued a new Functor. pending_functor_count_=" << pending_functor_count_.load()
              << " notified_=" << notified_.load();
  // Only the first queuer since the last drain writes a byte; DoPendingFunctors clears notified_
  // under the queue lock before taking the batch.
  if (notified_.load()) {
    EVNET_TRACE << "No need to call watcher_->Nofity()";
    return;
  }
  EVNET_TRACE << "call watcher_->Nofity() notified_.store(true)";
  notified_.store(true);
  // A stopped loop gets no byte; its queued work stays until the destructor discards it.
  if (status_.load() == kStopped) {
    EVNET_INFO << "watcher_ is empty, maybe we call EventLoop::QueueInLoop on a stopped EventLoop. status="
                    << StatusToString();
    return;
  }
  watcher_->Notify();
}

void EventLoop::DoPendingFunctors() {
  std::vector<Functor> functors;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    notified_.store(false);
    pending_functors_.swap(functors);
  }
  EVNET_TRACE << "pending_functor_count_=" << pending_functor_count_.load() << " batch=" << functors.size();
  // Functors run outside the lock, so those they queue land in the next batch and send a new byte.
  for (auto& f : functors) {
    f();
    --pending_functor_count_;
  }
}

size_t EventLoop::PendingQueueSize() {
  std::lock_guard<std::mutex> lock(mutex_);
  return pending_functors_.size();
}

bool EventLoop::IsPendingQueueEmpty() { return PendingQueueSize() == 0; }

// Create already tracks the timer and Start hands setup to the loop thread, so the caller may drop
// the returned handle.
std::shared_ptr<InvokeTimer> EventLoop::RunAfter(Duration delay, Functor functor) {
  EVNET_TRACE;
  auto timer = InvokeTimer::Create(this, delay, std::move(functor), false);
  timer->Start();
  return timer;
}

std::shared_ptr<InvokeTimer> EventLoop::RunEvery(Duration interval, Functor functor) {
  EVNET_TRACE;
  auto timer = InvokeTimer::Create(this, interval, std::move(functor), true);
  timer->Start();
  return timer;
}

void EventLoop::TrackTimer(const std::shared_ptr<InvokeTimer>& timer) {
  std::lock_guard<std::mutex> lock(timers_mutex_);
  // Expired entries are pruned only at the threshold, which then becomes twice the live count but
  // at least 64: 64 entries with 50 live keep 50 and next prune at 100; with 10 live the threshold
  // stays 64.
  if (timers_.size() >= timers_prune_at_) {
    std::vector<std::weak_ptr<InvokeTimer>> live;
    for (auto& w : timers_) {
      if (!w.expired()) live.push_back(std::move(w));
    }
    timers_.swap(live);
    timers_prune_at_ = std::max<size_t>(64, timers_.size() * 2);
  }
  timers_.push_back(timer);
}

}  // namespace evnet
