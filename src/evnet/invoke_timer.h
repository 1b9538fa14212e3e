#pragma once

#include <memory>

#include "evnet/duration.h"
#include "evnet/functor.h"

namespace evnet {

class EventLoop;
class TimerEventWatcher;

// A one-shot or periodic timer on a loop. It keeps itself alive until it has
// fired once (one-shot) or been cancelled: dropping the handle neither stops
// nor frees it.
class InvokeTimer : public std::enable_shared_from_this<InvokeTimer> {
 public:
  static std::shared_ptr<InvokeTimer> Create(EventLoop* loop, Duration timeout, Functor functor, bool periodic);
  ~InvokeTimer();

  // Any thread; the work is done on the loop thread.
  void Start();
  void Cancel();
  void set_cancel_callback(Functor cb) { cancel_callback_ = std::move(cb); }

 private:
  friend class EventLoop;
  InvokeTimer(EventLoop* loop, Duration timeout, Functor functor, bool periodic);
  void OnTimerTriggered();
  void OnCanceled();
  // The loop is going away: release the watcher and the self reference.
  void Abandon();

  EventLoop* loop_;
  Duration timeout_;
  Functor functor_;
  Functor cancel_callback_;
  std::unique_ptr<TimerEventWatcher> timer_;
  bool periodic_;
  std::shared_ptr<InvokeTimer> self_;
};

}  // namespace evnet
