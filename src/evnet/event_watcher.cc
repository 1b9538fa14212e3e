/*
 * Wraps one libevent event kept in heap storage sized by event_get_struct_event_size, so the
 * struct layout need not be known here. A subclass binds the event in DoInit; Watch adds it,
 * removing it first if already added; FreeEvent removes it and releases the storage. The pipe
 * watcher turns bytes sent from any thread into handler runs on the loop thread; the timer watcher
 * fires once per AsyncWait. Calls go construction, Init, then AsyncWait, with Cancel or
 * destruction last.
 */
#include "evnet/event_watcher.h"

#include <event2/event.h>
#include <event2/event_struct.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "evnet/event_loop.h"
#include "evnet/log.h"
#include "evnet/sockets.h"

namespace evnet {

EventWatcher::EventWatcher(EventLoop* loop, Functor handler)
    : evbase_(loop->event_base()),
      handler_(std::move(handler)),
      storage_(new unsigned char[event_get_struct_event_size()]()),
      loop_alive_(loop->alive_token()) {
  event_ = reinterpret_cast<struct event*>(storage_.get());
}

// In a base destructor the virtual DoClose resolves to the base version, which is why subclasses
// close their own descriptors.
EventWatcher::~EventWatcher() {
  FreeEvent();
  Close();
}

bool EventWatcher::Init() {
  // Close releases whatever a partly finished DoInit left.
  if (!DoInit()) {
    Close();
    return false;
  }
  return true;
}

void EventWatcher::Close() { DoClose(); }

bool EventWatcher::Watch(Duration timeout) {
  if (!event_) return false;
  struct timeval tv;
  struct timeval* ptv = nullptr;
  // Zero or negative time-outs pass no timeval, so the event waits indefinitely.
  if (timeout.Nanoseconds() > 0) {
    timeout.To(&tv);
    ptv = &tv;
  }
  // Re-adding an added event first removes it; for a timer this restarts the countdown.
  if (attached_) {
    if (event_del(event_) != 0) {
      LOG(ERROR) << "event_del failed. fd=" << event_get_fd(event_) << " event_=" << event_;
    }
    attached_ = false;
  }
  if (event_add(event_, ptv) != 0) {
    LOG(ERROR) << "event_add failed. fd=" << event_get_fd(event_) << " event_=" << event_;
    return false;
  }
  attached_ = true;
  return true;
}

void EventWatcher::FreeEvent() {
  if (!event_) return;
  // Once the loop's base is gone the record is plain memory: nothing to remove.
  if (attached_ && !loop_alive_.expired()) event_del(event_);
  attached_ = false;
  event_ = nullptr;
  storage_.reset();
}

void EventWatcher::Cancel() {
  FreeEvent();
  if (cancel_callback_) {
    // The callback runs on a copy because it may destroy this watcher.
    Functor cb = cancel_callback_;
    cb();
  }
}

void EventWatcher::RunHandler() {
  Functor handler = handler_;
  if (handler) handler();
}

// ---------------------------------------------------------------------------

PipeEventWatcher::PipeEventWatcher(EventLoop* loop, Functor handler)
    : EventWatcher(loop, std::move(handler)) {}

PipeEventWatcher::~PipeEventWatcher() {
  FreeEvent();
  DoClose();
}

bool PipeEventWatcher::DoInit() {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pipe_) != 0) {
    int err = errno;
    EVNET_LOG(ERROR) << "create socketpair ERROR errno=" << err << " " << sockets::ErrorText(err);
    pipe_[0] = pipe_[1] = -1;
    return false;
  }
  if (!sockets::SetNonBlocking(pipe_[0]) || !sockets::SetNonBlocking(pipe_[1])) {
    DoClose();
    return false;
  }
  // EV_PERSIST keeps the read side registered after each wake-up.
  return event_assign(event_, evbase_, pipe_[1], EV_READ | EV_PERSIST, &PipeEventWatcher::HandlerFn, this) == 0;
}

void PipeEventWatcher::DoClose() {
  if (pipe_[0] >= 0) {
    ::close(pipe_[0]);
    ::close(pipe_[1]);
    pipe_[0] = pipe_[1] = -1;
  }
}

bool PipeEventWatcher::AsyncWait() { return Watch(Duration()); }

void PipeEventWatcher::Notify() {
  char c = 0;
  // A send that fails because the buffer is full is ignored: the buffer then already holds unread
  // bytes that will wake the loop.
  if (pipe_[0] >= 0) (void)::send(pipe_[0], &c, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
}

void PipeEventWatcher::HandlerFn(int fd, short /*which*/, void* v) {
  auto* self = static_cast<PipeEventWatcher*>(v);
  VLOG(1) << "PipeEventWatcher::HandlerFn fd=" << fd << " v=" << v;
  char buf[128];
  // Up to 128 bytes are read per callback, so several notifications collapse into one handler run;
  // bytes left over keep the socket readable.
  ssize_t n = ::recv(self->pipe_[1], buf, sizeof(buf), 0);
  if (n > 0) self->RunHandler();
}

// ---------------------------------------------------------------------------

TimerEventWatcher::TimerEventWatcher(EventLoop* loop, Functor handler, Duration timeout)
    : EventWatcher(loop, std::move(handler)), timeout_(timeout) {}

TimerEventWatcher::~TimerEventWatcher() = default;

bool TimerEventWatcher::DoInit() {
  // fd -1 with no flags makes a pure, non-persistent timer that fires once per add.
  return event_assign(event_, evbase_, -1, 0, &TimerEventWatcher::HandlerFn, this) == 0;
}

bool TimerEventWatcher::AsyncWait() { return Watch(timeout_); }

void TimerEventWatcher::HandlerFn(int /*fd*/, short /*which*/, void* v) {
  static_cast<TimerEventWatcher*>(v)->RunHandler();
}

}  // namespace evnet
