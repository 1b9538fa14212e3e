#include "publib/common/utility/async_logger.h"

#include <exception>

namespace util {

using spdlog::details::async_msg;
using spdlog::details::async_msg_type;

AsyncLogger::~AsyncLogger() {
  queue_.enqueue(async_msg(async_msg_type::terminate));
  if (worker_.joinable()) worker_.join();
}

void AsyncLogger::sink_it_(const spdlog::details::log_msg& msg) {
  queue_.enqueue(async_msg(nullptr, async_msg_type::log, msg));
  if (should_flush_(msg)) flush_();
}

void AsyncLogger::flush_() {
  if (std::this_thread::get_id() == worker_.get_id()) {  // a sink logging from inside a write
    FlushSinks();
    return;
  }
  std::unique_lock<std::mutex> lock(flush_mutex_);
  // Tickets are queued under the lock, so they reach the worker in ticket order.
  const uint64_t ticket = ++flushes_requested_;
  queue_.enqueue(async_msg(async_msg_type::flush));
  flushed_.wait(lock, [this, ticket] { return flushes_done_ >= ticket; });
}

void AsyncLogger::Work() {
  for (;;) {
    async_msg item;
    if (!queue_.dequeue_for(item, std::chrono::seconds(10))) continue;
    switch (item.msg_type) {
      case async_msg_type::log:
        WriteToSinks(item);
        break;
      case async_msg_type::flush: {
        FlushSinks();
        std::lock_guard<std::mutex> lock(flush_mutex_);
        ++flushes_done_;
        flushed_.notify_all();
        break;
      }
      case async_msg_type::terminate:
        FlushSinks();
        return;
    }
  }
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
}

}  // namespace util
