#include "publib/common/utility/async_logger.h"

#include <pthread.h>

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

void AsyncLogger::Work() {
  pthread_setname_np(pthread_self(), "log writer");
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
    for (async_msg& item : batch) {
      if (item.msg_type == async_msg_type::log) {
        WriteToSinks(item);
      } else if (item.msg_type == async_msg_type::flush) {
        FlushSinks();
        ++flushes;
      }
    }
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

void AsyncLogger::WriteToSinks(const spdlog::details::log_msg& msg) {
  for (auto& sink : sinks_) {
    if (!sink->should_log(msg.level)) continue;
    try {
      sink->log(msg);
    } catch (const std::exception& e) {
      err_handler_(e.what());
    }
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
