/*
 * Runs a functor once or periodically on a loop thread. Create makes a timer that holds itself
 * through self_ and registers a weak reference with the loop. Start and Cancel hand their work to
 * the loop thread, and the watcher's callbacks hold only weak references. A firing runs the
 * functor, then re-arms a periodic timer or drops the self reference. Cancel goes through the
 * watcher to OnCanceled, and the loop's destructor calls Abandon on timers still alive.
 */
#include "evnet/invoke_timer.h"

#include "evnet/event_loop.h"
#include "evnet/event_watcher.h"
#include "evnet/log.h"

namespace evnet {

InvokeTimer::InvokeTimer(EventLoop* loop, Duration timeout, Functor functor, bool periodic)
    : loop_(loop), timeout_(timeout), functor_(std::move(functor)), periodic_(periodic) {
  EVNET_TRACE << "loop=" << loop_;
}

std::shared_ptr<InvokeTimer> InvokeTimer::Create(EventLoop* loop, Duration timeout, Functor functor, bool periodic) {
  std::shared_ptr<InvokeTimer> timer(new InvokeTimer(loop, timeout, std::move(functor), periodic));
  // self_ keeps the timer alive after the caller drops its handle, until it fires, is cancelled or
  // is abandoned.
  timer->self_ = timer;
  loop->TrackTimer(timer);
  return timer;
}

InvokeTimer::~InvokeTimer() { EVNET_TRACE << "loop=" << loop_; }

void InvokeTimer::Start() {
  // shared_from_this needs an owning shared_ptr, which only Create sets up.
  EVNET_TRACE << "loop=" << loop_ << " refcount=" << shared_from_this().use_count() - 1;
  std::weak_ptr<InvokeTimer> weak = shared_from_this();
  loop_->RunInLoop([weak] {
    auto self = weak.lock();
    if (!self || !self->self_) return;  // cancelled or abandoned before it started
    self->timer_ = std::make_unique<TimerEventWatcher>(
        self->loop_,
        [weak] {
          if (auto t = weak.lock()) t->OnTimerTriggered();
        },
        self->timeout_);
    self->timer_->SetCancelCallback([weak] {
      if (auto t = weak.lock()) t->OnCanceled();
    });
    self->timer_->Init();
    self->timer_->AsyncWait();
    VLOG(1) << "evnet::InvokeTimer::Start this=" << self.get() << " timer=" << self->timer_.get()
            << " loop=" << self->loop_ << " periodic=" << self->periodic_
            << " timeout(ms)=" << self->timeout_.Milliseconds();
  });
}

void InvokeTimer::Cancel() {
  EVNET_TRACE;
  std::weak_ptr<InvokeTimer> weak = shared_from_this();
  loop_->RunInLoop([weak] {
    auto self = weak.lock();
    if (!self) return;
    if (self->timer_) {
      self->timer_->Cancel();
    } else {
      // Not started yet: the start task finds no self reference and does nothing.
      self->periodic_ = false;
      self->self_.reset();
    }
  });
}

void InvokeTimer::OnTimerTriggered() {
  // keep holds the object through the functor and the self_ reset, which may drop its last other
  // reference.
  auto keep = shared_from_this();
  EVNET_TRACE << "loop=" << loop_ << " use_count=" << keep.use_count();
  functor_();
  // A Cancel inside the functor has already reset timer_, so a periodic timer then only drops its
  // references.
  if (periodic_ && timer_) {
    timer_->AsyncWait();
  } else {
    timer_.reset();
    self_.reset();
  }
}

void InvokeTimer::OnCanceled() {
  auto keep = shared_from_this();
  EVNET_TRACE << "loop=" << loop_ << " use_count=" << keep.use_count();
  periodic_ = false;
  // The user's cancel callback runs while the watcher and self reference still exist.
  if (cancel_callback_) cancel_callback_();
  timer_.reset();
  self_.reset();
}

void InvokeTimer::Abandon() {
  auto keep = shared_from_this();
  periodic_ = false;
  timer_.reset();
  self_.reset();
}

}  // namespace evnet
