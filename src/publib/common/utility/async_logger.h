#pragma once

#include <spdlog/async_logger.h>  // before the thread pool: it declares the overflow policy
#include <spdlog/common.h>
#include <spdlog/details/thread_pool.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/sink.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace util {

// A logger whose sinks are written on a worker thread of its own, so a log call costs
// the caller only the formatting of its message and one hand-over under a short lock:
// no system call, no wake-up of the worker. The worker takes what has gathered in
// batches, a few times a second or as soon as much has gathered; a large batch goes to
// two sinks at once (the first sink on a helper thread), each sink in line order.
//
// Lines keep the order of their log calls (one queue, one writer). Past kMaxQueuedBytes
// of queued text a log call waits for the worker, so nothing is dropped. flush() - and
// with it every line at or above the flush level - returns only when everything logged
// before is written and flushed by the sinks, as with a synchronous logger. Destruction
// writes what is still queued, then joins the worker: the last reference going at exit
// loses no line.
//
// spdlog's own async_logger is not used because its flush only queues the request and
// returns, and its queue wakes the worker for every line; this one keeps spdlog's
// message copy (async_msg) and its sinks.
class AsyncLogger : public spdlog::logger {
 public:
  static constexpr size_t kMaxQueuedBytes = 16u << 20;
  // The worker is woken early once this much text waits.
  static constexpr size_t kWakeBytes = 256u << 10;
  static constexpr std::chrono::milliseconds kIdleWait{50};
  // Batches of this many items and more are written to two sinks at once.
  static constexpr size_t kParallelBatch = 1024;

  template <typename It>
  AsyncLogger(std::string name, It first, It last) : spdlog::logger(std::move(name), first, last) {
    worker_ = std::thread([this] { Work(); });
  }
  ~AsyncLogger() override;
  // Run by the writer thread after each batch of lines and after each flush of the sinks
  // (a console sink writing in batches hands its text on there). Set before the first line.
  void SetAfterWrite(std::function<void()> after_write) { after_write_ = std::move(after_write); }
  AsyncLogger(const AsyncLogger&) = delete;
  AsyncLogger& operator=(const AsyncLogger&) = delete;

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override;

 private:
  // A second writer thread that runs one task at a time for the worker.
  class Helper {
   public:
    Helper();
    ~Helper();
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;
    void Run(std::function<void()> task);
    void Wait();

   private:
    void Loop();
    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> task_;  // guarded by mutex_
    bool busy_ = false;           // guarded by mutex_
    bool stopping_ = false;       // guarded by mutex_
    std::thread thread_;
  };

  void Work();
  void WriteBatch(const std::vector<spdlog::details::async_msg>& batch);
  void FlushSinks();

  std::function<void()> after_write_;
  Helper helper_;
  std::thread worker_;

  std::mutex mutex_;
  std::condition_variable work_;     // the worker waits here
  std::condition_variable written_;  // callers wait here for room or for a flush
  std::vector<spdlog::details::async_msg> queue_;  // guarded by mutex_
  size_t queued_bytes_ = 0;                        // guarded by mutex_
  uint64_t flushes_requested_ = 0;                 // guarded by mutex_
  uint64_t flushes_done_ = 0;                      // guarded by mutex_
  bool stopping_ = false;                          // guarded by mutex_
};

}  // namespace util
