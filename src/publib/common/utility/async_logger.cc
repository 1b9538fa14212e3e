#include "publib/common/utility/async_logger.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>

namespace util {

using spdlog::details::async_msg;
using spdlog::details::async_msg_type;

namespace {
// What one queued line costs against the queue's bound.
size_t CostOf(const spdlog::details::log_msg& msg) { return sizeof(async_msg) + msg.payload.size(); }
}  // namespace

AsyncLogger::~AsyncLogger() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_.notify_one();
  if (worker_.joinable()) worker_.join();
}

void AsyncLogger::sink_it_(const spdlog::details::log_msg& msg) {
  const size_t cost = CostOf(msg);
  bool wake = false;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (queued_bytes_ + cost > kMaxQueuedBytes && queued_bytes_ > 0 &&
        std::this_thread::get_id() != worker_.get_id()) {
      work_.notify_one();
      written_.wait(lock, [this, cost] { return queued_bytes_ + cost <= kMaxQueuedBytes || queued_bytes_ == 0; });
    }
    queue_.emplace_back(nullptr, async_msg_type::log, msg);
    wake = queued_bytes_ < kWakeBytes && queued_bytes_ + cost >= kWakeBytes;
    queued_bytes_ += cost;
  }
  if (wake) work_.notify_one();
  if (should_flush_(msg)) flush_();
}

void AsyncLogger::flush_() {
  if (std::this_thread::get_id() == worker_.get_id()) {  // a sink logging from inside a write
    FlushSinks();
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  // The request goes into the queue behind every line logged before it.
  const uint64_t ticket = ++flushes_requested_;
  queue_.emplace_back(async_msg_type::flush);
  work_.notify_one();
  written_.wait(lock, [this, ticket] { return flushes_done_ >= ticket; });
}

namespace {
// Writing logs is background work: the writer threads yield the processor to the threads
// that log (the messaging loop above all). A full queue still makes a logging thread wait
// for them, so nothing is lost.
void BecomeBackgroundThread(const char* name) {
  pthread_setname_np(pthread_self(), name);
  const id_t self = static_cast<id_t>(::syscall(SYS_gettid));
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, self);
  if (errno == 0) ::setpriority(PRIO_PROCESS, self, std::min(nice + 5, 19));
}
}  // namespace

void AsyncLogger::Work() {
  BecomeBackgroundThread("log writer");
  std::vector<async_msg> batch;
  for (;;) {
    bool stop;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // Lines wait a little to be written in batches; a flush, a full batch or the end
      // wakes the worker at once.
      if (queue_.empty() && !stopping_) work_.wait_for(lock, kIdleWait);
      batch.swap(queue_);
      queued_bytes_ = 0;
      stop = stopping_;
    }
    written_.notify_all();  // room again
    uint64_t flushes = 0;
    for (const async_msg& item : batch) flushes += item.msg_type == async_msg_type::flush;
    WriteBatch(batch);
    batch.clear();
    if (after_write_) after_write_();
    if (flushes > 0) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        flushes_done_ += flushes;
      }
      written_.notify_all();
    }
    if (stop) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (queue_.empty()) break;  // lines logged while stopping are written first
    }
  }
  FlushSinks();
}

void AsyncLogger::WriteBatch(const std::vector<async_msg>& batch) {
  const std::vector<spdlog::sink_ptr> sinks = sinks_;
  auto write = [this, &batch](const spdlog::sink_ptr& sink) {
    for (const async_msg& item : batch) {
      try {
        if (item.msg_type == async_msg_type::log) {
          if (sink->should_log(item.level)) sink->log(item);
        } else if (item.msg_type == async_msg_type::flush) {
          sink->flush();
        }
      } catch (const std::exception& e) {
        err_handler_(e.what());
      }
    }
  };
  if (sinks.size() < 2 || batch.size() < kParallelBatch) {
    for (const auto& sink : sinks) write(sink);
    return;
  }
  // Each sink formats and writes the whole batch on its own; the first one (the console)
  // does so on the helper thread meanwhile.
  helper_.Run([&] { write(sinks[0]); });
  for (size_t i = 1; i < sinks.size(); ++i) write(sinks[i]);
  helper_.Wait();
}

AsyncLogger::Helper::Helper() : thread_([this] { Loop(); }) {}

AsyncLogger::Helper::~Helper() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void AsyncLogger::Helper::Run(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    task_ = std::move(task);
    busy_ = true;
  }
  changed_.notify_all();
}

void AsyncLogger::Helper::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !busy_; });
}

void AsyncLogger::Helper::Loop() {
  BecomeBackgroundThread("log writer 2");
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return busy_ || stopping_; });
    if (busy_) {
      std::function<void()> task = std::move(task_);
      lock.unlock();
      task();
      lock.lock();
      busy_ = false;
      changed_.notify_all();
      continue;
    }
    return;
  }
}

void AsyncLogger::FlushSinks() {
  for (auto& sink : sinks_) {
    try {
      sink->flush();
    } catch (const std::exception& e) {
      err_handler_(e.what());
    }
  }
  if (after_write_) after_write_();
}

}  // namespace util
