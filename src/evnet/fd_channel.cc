/*
 * Keeps one libevent event for a socket, in heap storage like the watchers use, along with a mask
 * of wanted events. Enable and Disable calls change the mask and re-register only when it changes:
 * an empty mask detaches, any other reassigns and adds. libevent calls the static HandleEvent,
 * which runs the read callback, then the write callback, on copies. Close frees the event for good
 * and drops both callbacks.
 */
#include "evnet/fd_channel.h"

#include <event2/event.h>
#include <event2/event_struct.h>

#include "evnet/event_loop.h"
#include "evnet/log.h"

namespace evnet {

// The constructor only records the mask; nothing watches until AttachToLoop or a changing Enable
// call.
FdChannel::FdChannel(EventLoop* loop, int fd, bool watch_read_event, bool watch_write_event)
    : loop_(loop),
      storage_(new unsigned char[event_get_struct_event_size()]()),
      events_((watch_read_event ? kReadable : 0) | (watch_write_event ? kWritable : 0)),
      fd_(fd),
      loop_alive_(loop->alive_token()) {
  event_ = reinterpret_cast<struct event*>(storage_.get());
  VLOG(1) << "evnet::FdChannel::FdChannel this=" << this << " fd=" << fd_;
}

FdChannel::~FdChannel() {
  VLOG(1) << "evnet::FdChannel::~FdChannel this=" << this << " fd=" << fd_;
  FreeEvent();
}

void FdChannel::FreeEvent() {
  if (!event_) return;
  // Once the loop's base is gone, the event is not removed from it.
  if (attached_ && !loop_alive_.expired()) event_del(event_);
  attached_ = false;
  event_ = nullptr;
  storage_.reset();
}

void FdChannel::Close() {
  EVNET_TRACE << "fd=" << fd_;
  FreeEvent();
  // Clearing the callbacks releases whatever their captures own.
  read_fn_ = EventCallback();
  write_fn_ = EventCallback();
}

void FdChannel::AttachToLoop() {
  if (!event_) return;  // closed channels are never attached again
  // event_assign must not be used on a pending event, so an attached channel is removed first.
  if (attached_) DetachFromLoop();
  event_assign(event_, loop_->event_base(), fd_, static_cast<short>(events_ | EV_PERSIST), &FdChannel::HandleEvent,
               this);
  if (event_add(event_, nullptr) == 0) {
    attached_ = true;
    EVNET_TRACE << "fd=" << fd_ << " watching event " << EventsToString();
  } else {
    // On failure attached_ stays false.
    LOG(ERROR) << "this=" << this << " fd=" << fd_ << " with event " << EventsToString()
               << " attach to event loop failed";
  }
}

void FdChannel::DetachFromLoop() {
  if (!event_) return;
  if (event_del(event_) == 0) {
    attached_ = false;
    EVNET_TRACE << "fd=" << fd_ << " detach from event loop";
  } else {
    // On failure attached_ stays true.
    LOG(ERROR) << "DetachFromLoop this=" << this << "fd=" << fd_ << " with event " << EventsToString()
               << " detach from event loop failed";
  }
}

void FdChannel::Update() {
  if (IsNoneEvent()) {
    DetachFromLoop();
  } else {
    AttachToLoop();
  }
}

void FdChannel::EnableReadEvent() {
  // Enabling reads on a read-only channel leaves the mask unchanged, so nothing is re-registered.
  int old = events_;
  events_ |= kReadable;
  if (old != events_) Update();
}

void FdChannel::EnableWriteEvent() {
  int old = events_;
  events_ |= kWritable;
  if (old != events_) Update();
}

void FdChannel::DisableReadEvent() {
  int old = events_;
  events_ &= ~kReadable;
  if (old != events_) Update();
}

void FdChannel::DisableWriteEvent() {
  int old = events_;
  events_ &= ~kWritable;
  if (old != events_) Update();
}

void FdChannel::DisableAllEvent() {
  if (events_ == kNone) return;
  events_ = kNone;
  Update();
}

std::string FdChannel::EventsToString() const {
  std::string s;
  if (events_ & kReadable) s = "kReadable";
  if (events_ & kWritable) {
    if (!s.empty()) s += "|";
    s += "kWritable";
  }
  return s;
}

void FdChannel::HandleEvent(int fd, short which, void* v) { static_cast<FdChannel*>(v)->HandleEvent(fd, which); }

void FdChannel::HandleEvent(int fd, short which) {
  EVNET_TRACE << "fd=" << fd << " " << EventsToString();
  if ((which & kReadable) && read_fn_) {
    // Copies let a callback close or replace the channel's callbacks while it runs.
    EventCallback cb = read_fn_;
    cb();
  }
  if ((which & kWritable) && write_fn_) {
    EventCallback cb = write_fn_;
    cb();
  }
}

}  // namespace evnet
