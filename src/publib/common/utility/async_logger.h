#pragma once

#include <spdlog/async_logger.h>  // before the thread pool: it declares the overflow policy
#include <spdlog/common.h>
#include <spdlog/details/mpmc_blocking_q.h>
#include <spdlog/details/thread_pool.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/sink.h>

#include <cstddef>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace util {

// A logger whose sinks are written on a worker thread of its own, so a log call costs
// the caller only the formatting of its message and one queue hand-off. Lines keep the
// order of their log calls (one queue, one writer); a full queue makes the caller wait,
// so nothing is dropped. flush() - and with it every line at or above the flush level -
// returns only when everything logged before is written and flushed by the sinks, as
// with a synchronous logger. Destruction writes what is still queued, then joins the
// worker: the last reference going at exit loses no line.
//
// spdlog's own async_logger is not used because its flush only queues the request and
// returns; this one reuses spdlog's queue and message copy.
class AsyncLogger : public spdlog::logger {
 public:
  static constexpr size_t kQueueItems = 8192;

  template <typename It>
  AsyncLogger(std::string name, It first, It last, size_t queue_items = kQueueItems)
      : spdlog::logger(std::move(name), first, last), queue_(queue_items) {
    worker_ = std::thread([this] { Work(); });
  }
  ~AsyncLogger() override;
  AsyncLogger(const AsyncLogger&) = delete;
  AsyncLogger& operator=(const AsyncLogger&) = delete;

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override;

 private:
  void Work();
  void WriteToSinks(const spdlog::details::log_msg& msg);
  void FlushSinks();

  spdlog::details::mpmc_blocking_queue<spdlog::details::async_msg> queue_;
  std::thread worker_;

  std::mutex flush_mutex_;
  std::condition_variable flushed_;
  uint64_t flushes_requested_ = 0;  // guarded by flush_mutex_
  uint64_t flushes_done_ = 0;       // guarded by flush_mutex_
};

}  // namespace util
