#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "evnet/run_status.h"

namespace evnet {

class EventLoop;

// Owns one EventLoop and the thread that runs it. Destruction stops the loop
// when it still runs and joins the thread, so it never hangs.
class EventLoopThread : public RunStatus {
 public:
  // Start and end hooks run on the loop thread; 0 means success.
  using Functor = std::function<int()>;

  EventLoopThread();
  ~EventLoopThread();
  EventLoopThread(const EventLoopThread&) = delete;
  EventLoopThread& operator=(const EventLoopThread&) = delete;

  bool Start(bool wait_thread_started = true, Functor pre = Functor(), Functor post = Functor());
  // Stops the loop; with wait, also joins the thread. Any thread but the loop's own
  // (which may stop without waiting).
  void Stop(bool wait_thread_stopped = false);
  void Join();

  EventLoop* loop() const { return loop_.get(); }
  const std::string& name() const { return name_; }
  void set_name(const std::string& n) { name_ = n; }

 private:
  void Run(const Functor& pre, const Functor& post);

  std::shared_ptr<EventLoop> loop_;
  std::mutex mutex_;
  std::shared_ptr<std::thread> thread_;
  std::string name_;
};

}  // namespace evnet
