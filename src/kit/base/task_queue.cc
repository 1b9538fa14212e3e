/*
 * Keeps delayed tasks ordered by due time and post order, shared between posting threads and the
 * thread that runs them. Posts, quit and close wake the waiter through the condition variable and
 * through an optional hook set by SetWakeup.
 */
#include "kit/base/task_queue.h"

#include <vector>

namespace nbase {

bool TaskQueue::PostDelayedTask(Closure task, std::chrono::milliseconds delay) {
  if (!task) return false;
  if (delay.count() < 0) delay = std::chrono::milliseconds(0);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return false;
    // The key pairs the due time with a rising sequence number, so tasks due at the same instant
    // run in post order; sequence_ also tells WaitForWork that a post happened.
    tasks_.emplace(std::make_pair(Clock::now() + delay, sequence_++), std::move(task));
  }
  Wake();
  return true;
}

void TaskQueue::RequestQuit() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  Wake();
}

bool TaskQueue::quit_requested() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return quit_;
}

void TaskQueue::ClearQuit() {
  std::lock_guard<std::mutex> lock(mutex_);
  quit_ = false;
}

size_t TaskQueue::RunDueTasks() {
  // Due tasks are moved out under the lock and run without it, so a task may post to this queue.
  std::vector<Closure> due;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto now = Clock::now();
    auto it = tasks_.begin();
    while (it != tasks_.end() && it->first.first <= now) {
      due.push_back(std::move(it->second));
      it = tasks_.erase(it);
    }
  }
  size_t ran = 0;
  for (size_t i = 0; i < due.size(); ++i) {
    if (quit_requested()) {
      // Not run yet: give them back so a later round (or Close) sees them in order.
      std::lock_guard<std::mutex> lock(mutex_);
      for (size_t k = i; k < due.size(); ++k) {
        // The key time_point::min() puts them ahead of every other task, and k keeps their order
        // among themselves.
        tasks_.emplace(std::make_pair(Clock::time_point::min(), k), std::move(due[k]));
      }
      break;
    }
    due[i]();
    ++ran;
  }
  return ran;
}

std::optional<Clock::time_point> TaskQueue::NextDue() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (tasks_.empty()) return std::nullopt;
  return tasks_.begin()->first.first;
}

void TaskQueue::WaitForWork(Clock::time_point until) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!tasks_.empty() && tasks_.begin()->first.first < until) until = tasks_.begin()->first.first;
  // Only a post changes sequence_, so a task whose time comes ends the wait through the deadline,
  // not the predicate.
  const uint64_t seen = sequence_;
  cv_.wait_until(lock, until, [&] { return quit_ || closed_ || sequence_ != seen; });
}

void TaskQueue::Close() {
  std::multimap<std::pair<Clock::time_point, uint64_t>, Closure> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    dropped.swap(tasks_);
    wakeup_ = nullptr;
  }
  cv_.notify_all();
  // `dropped` dies here, outside the lock: captured objects may post while dying.
}

bool TaskQueue::closed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return closed_;
}

void TaskQueue::SetWakeup(std::function<void()> wakeup) {
  std::lock_guard<std::mutex> lock(mutex_);
  wakeup_ = std::move(wakeup);
}

void TaskQueue::Wake() {
  std::function<void()> wakeup;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    wakeup = wakeup_;
  }
  cv_.notify_all();
  if (wakeup) wakeup();
}

}  // namespace nbase
