/*
 * Declares the socket channel whose mask bits go straight to libevent.
 */
#pragma once

#include <functional>
#include <memory>
#include <string>

struct event;

namespace evnet {

class EventLoop;

// Registers one socket with a loop for readability and/or writability. It never
// closes the socket; its owner does. Loop thread only.
class FdChannel {
 public:
  // The values equal libevent's EV_READ and EV_WRITE, because events_ is passed to event_assign
  // and tested against the fired flags unchanged.
  enum EventType { kNone = 0x00, kReadable = 0x02, kWritable = 0x04 };
  using EventCallback = std::function<void()>;

  FdChannel(EventLoop* loop, int fd, bool watch_read_event, bool watch_write_event);
  ~FdChannel();
  FdChannel(const FdChannel&) = delete;
  FdChannel& operator=(const FdChannel&) = delete;

  void Close();
  void AttachToLoop();
  void DetachFromLoop();
  bool attached() const { return attached_; }

  bool IsReadable() const { return (events_ & kReadable) != 0; }
  bool IsWritable() const { return (events_ & kWritable) != 0; }
  bool IsNoneEvent() const { return events_ == kNone; }

  void EnableReadEvent();
  void EnableWriteEvent();
  void DisableReadEvent();
  void DisableWriteEvent();
  void DisableAllEvent();

  int fd() const { return fd_; }
  std::string EventsToString() const;

  void SetReadCallback(EventCallback cb) { read_fn_ = std::move(cb); }
  void SetWriteCallback(EventCallback cb) { write_fn_ = std::move(cb); }

 private:
  void Update();
  void FreeEvent();
  static void HandleEvent(int fd, short which, void* v);
  void HandleEvent(int fd, short which);

  EventCallback read_fn_;
  EventCallback write_fn_;
  // Not owned; it must outlive every attach and detach call.
  EventLoop* loop_;
  bool attached_ = false;
  struct event* event_ = nullptr;
  std::unique_ptr<unsigned char[]> storage_;
  // Holds only kReadable and kWritable bits; EV_PERSIST is added at attach time.
  int events_;
  int fd_;
  // Expires with the loop's base, telling FreeEvent to skip event_del.
  std::weak_ptr<void> loop_alive_;
};

}  // namespace evnet
