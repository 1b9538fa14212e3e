#pragma once

#include <memory>

#include "evnet/duration.h"
#include "evnet/functor.h"

struct event;
struct event_base;

namespace evnet {

class EventLoop;

// Owns one libevent event with a handler and a cancel callback. Everything but
// construction and PipeEventWatcher::Notify runs on the loop thread.
class EventWatcher {
 public:
  virtual ~EventWatcher();
  EventWatcher(const EventWatcher&) = delete;
  EventWatcher& operator=(const EventWatcher&) = delete;

  bool Init();
  // Frees the event, then runs the cancel callback.
  void Cancel();
  void SetCancelCallback(Functor cb) { cancel_callback_ = std::move(cb); }
  void Close();

 protected:
  EventWatcher(EventLoop* loop, Functor handler);
  bool Watch(Duration timeout);
  virtual bool DoInit() = 0;
  virtual void DoClose() {}
  void FreeEvent();
  // Runs the handler on a copy: the handler may destroy this watcher.
  void RunHandler();

  struct event* event_ = nullptr;
  struct event_base* evbase_ = nullptr;
  bool attached_ = false;
  Functor handler_;
  Functor cancel_callback_;

 private:
  std::unique_ptr<unsigned char[]> storage_;
  std::weak_ptr<void> loop_alive_;
};

// A socket pair on which any thread wakes the loop with one byte.
class PipeEventWatcher : public EventWatcher {
 public:
  PipeEventWatcher(EventLoop* loop, Functor handler);
  ~PipeEventWatcher() override;
  bool AsyncWait();
  void Notify();

 private:
  bool DoInit() override;
  void DoClose() override;
  static void HandlerFn(int fd, short which, void* v);
  int pipe_[2] = {-1, -1};  // [0] written by Notify, [1] read by the loop
};

// Fires once per AsyncWait after its time-out; a time-out of zero never fires.
class TimerEventWatcher : public EventWatcher {
 public:
  TimerEventWatcher(EventLoop* loop, Functor handler, Duration timeout);
  ~TimerEventWatcher() override;
  bool AsyncWait();

 private:
  bool DoInit() override;
  static void HandlerFn(int fd, short which, void* v);
  Duration timeout_;
};

}  // namespace evnet
