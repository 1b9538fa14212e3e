// The work list of one message loop: tasks and delayed tasks in due order (ties in
// post order). Any thread may post; only the loop's own thread runs the tasks.
// Once closed (its loop has ended) every post is refused and dropped.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace nbase {

using Closure = std::function<void()>;
using Clock = std::chrono::steady_clock;

class TaskQueue {
 public:
  // Any thread. False (and the task dropped) once the queue is closed.
  bool PostTask(Closure task) { return PostDelayedTask(std::move(task), std::chrono::milliseconds(0)); }
  bool PostDelayedTask(Closure task, std::chrono::milliseconds delay);

  // Any thread: asks the loop to end after the task it is running.
  void RequestQuit();
  bool quit_requested() const;
  // Loop thread, after its loop has ended: lets the queue be run again.
  void ClearQuit();

  // Loop thread: runs every task due now, in order; tasks posted meanwhile wait for the
  // next round. Stops early when a quit is requested. Returns how many ran.
  size_t RunDueTasks();
  // Loop thread: when the next task is due (nullopt: nothing pending).
  std::optional<Clock::time_point> NextDue() const;
  // Loop thread: blocks until a post, a quit, the next due time or `until`.
  void WaitForWork(Clock::time_point until);

  // Any thread: refuse further posts and drop what is pending.
  void Close();
  bool closed() const;

  // An extra wake-up for loops that sleep elsewhere (the GLib main loop); called
  // without the queue's lock held.
  void SetWakeup(std::function<void()> wakeup);

 private:
  void Wake();

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::multimap<std::pair<Clock::time_point, uint64_t>, Closure> tasks_;
  uint64_t sequence_ = 0;
  bool quit_ = false;
  bool closed_ = false;
  std::function<void()> wakeup_;
};

}  // namespace nbase
