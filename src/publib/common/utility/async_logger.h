#pragma once

#include <spdlog/common.h>
#include <spdlog/details/os.h>
#include <spdlog/logger.h>

#include <time.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "publib/common/utility/deferred_log_args.h"
#include "publib/common/utility/log_record_queue.h"
#include "publib/common/utility/spin_lock.h"

namespace util {

// Where a deferred log line comes from and how it reads: a static of the logging call,
// since records point at it until they are written.
struct LogSite {
  spdlog::source_loc location;
  fmt::string_view format;
};

// A logger whose lines are formatted and written on a worker thread of its own. A log
// call costs the caller a copy of the line into a queue under a short lock: no system
// call, no wake-up of the worker. LogDeferred() does not even format: it copies the
// arguments (text as its bytes) and the worker formats them; the logger's ordinary calls
// (info(), log()...) format their message first, as spdlog does. The worker takes what
// has gathered: the first line wakes it, and it writes that line together with those
// logged within kBatchWait after it (at once when much has gathered), then hands each
// line to the sinks. Lines written are flushed by the sinks within the flush interval,
// however steadily lines keep coming; a logger with nothing to write or flush sleeps
// until the next line, so an idle program is not woken by its logger.
//
// Lines keep the order of their log calls (one queue, one writer). Past kMaxQueuedBytes
// of records not yet written a log call waits for the worker, so nothing is dropped; the
// bound lets a burst of pushes pass without waiting for the disk. flush() - and with it
// every line at or above the flush level - returns only when everything logged before is
// written and flushed by the sinks, as with a synchronous logger. Destruction writes what
// is still queued, then joins the worker: the last reference going at exit loses no line.
//
// spdlog's own async_logger is not used because its flush only queues the request and
// returns, and its queue wakes the worker for every line.
class AsyncLogger : public spdlog::logger {
 public:
  static constexpr size_t kMaxQueuedBytes = 64u << 20;
  // The worker is woken early once this much waits.
  static constexpr size_t kWakeBytes = 256u << 10;
  // How long the first line of a batch waits for others to join it.
  static constexpr std::chrono::milliseconds kBatchWait{50};
  // After this many batches in a row that each took less than kQuietBytes, or once the
  // logger falls idle, the worker gives back the queue memory a burst left for reuse.
  static constexpr int kQuietRoundsBeforeRelease = 40;
  static constexpr size_t kQuietBytes = 64u << 10;

  // Lines are flushed by the sinks at the latest flush_interval after they were logged.
  template <typename It>
  AsyncLogger(std::string name, It first, It last, std::chrono::milliseconds flush_interval)
      : spdlog::logger(std::move(name), first, last), flush_interval_(flush_interval) {
    worker_ = std::thread([this] { Work(); });
  }
  ~AsyncLogger() override;
  AsyncLogger(const AsyncLogger&) = delete;
  AsyncLogger& operator=(const AsyncLogger&) = delete;

  // Run by the writer thread after each batch of lines and after each flush of the sinks
  // (a console sink writing in batches hands its text on there). Set before the first line.
  void SetAfterWrite(std::function<void()> after_write) { after_write_ = std::move(after_write); }

  // Logs site.format with these arguments, formatted on the writer thread. A format that
  // does not fit its arguments is written as an error line instead.
  template <typename... Args>
  void LogDeferred(const LogSite& site, spdlog::level::level_enum level, const Args&... args) {
    if (!should_log(level)) return;
    const auto captured = std::make_tuple(deferred_log::Capture(args)...);
    RecordHead head = Head(RecordKind::kDeferred, level);
    head.site = &site;
    head.format = &deferred_log::FormatCopied<Args...>;
    Enqueue(&head, deferred_log::SizeOfAll(captured),
            [&captured](char* out) { deferred_log::WriteAll(out, captured); });
    if (level >= flush_level() && level != spdlog::level::off) flush_();
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override;

 private:
  enum class RecordKind : uint8_t { kLine, kDeferred, kFlush };
  // The start of every record in the queue. A kLine record continues with its source
  // location and its text, a kDeferred one with its arguments.
  struct RecordHead {
    size_t size = 0;  // of the whole record
    RecordKind kind = RecordKind::kLine;
    spdlog::level::level_enum level = spdlog::level::info;
    const LogSite* site = nullptr;
    deferred_log::FormatFunction format = nullptr;
    spdlog::log_clock::time_point time;
    size_t thread_id = 0;
  };

  // Lines show whole seconds: the coarse clock (a few milliseconds' resolution) is enough
  // and costs a fraction of the precise one.
  static spdlog::log_clock::time_point CoarseNow() {
    timespec now;
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return spdlog::log_clock::time_point(std::chrono::duration_cast<spdlog::log_clock::duration>(
        std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec)));
  }
  static RecordHead Head(RecordKind kind, spdlog::level::level_enum level) {
    RecordHead head;
    head.kind = kind;
    head.level = level;
    head.time = CoarseNow();
    head.thread_id = spdlog::details::os::thread_id();
    return head;
  }

  // Appends a record of *head and body_size bytes that fill() writes.
  template <typename Fill>
  void Enqueue(RecordHead* head, size_t body_size, Fill&& fill) {
    const size_t size = sizeof(RecordHead) + body_size;
    head->size = size;
    bool wake;
    {
      std::unique_lock<SpinLock> lock(mutex_);
      char* out = Reserve(&lock, size, &wake);
      std::memcpy(out, head, sizeof(RecordHead));
      fill(out + sizeof(RecordHead));
    }
    if (wake) work_.notify_one();
  }
  // Room for a record of `size` bytes; waits while the queue is over its bound. *wake:
  // the worker should be woken.
  char* Reserve(std::unique_lock<SpinLock>* lock, size_t size, bool* wake);

  void Work();
  // Waits until there are records to write or the end is asked for. Lines written but
  // not yet flushed bound the wait by their flush deadline: answers true when that has
  // passed with nothing new to write.
  bool WaitForRecords(std::unique_lock<SpinLock>* lock);
  struct Written {
    uint64_t flushes = 0;            // flush requests among the records
    bool lines_after_flush = false;  // lines that no flush of theirs followed
  };
  Written WriteChunks(const std::vector<LogRecordQueue::Chunk>& chunks);
  void WriteLine(const RecordHead& head, const spdlog::source_loc& location, fmt::string_view text,
                 const std::vector<spdlog::sink_ptr>& sinks);
  void FlushSinks();

  std::function<void()> after_write_;
  const std::chrono::milliseconds flush_interval_;
  std::thread worker_;
  fmt::memory_buffer deferred_text_;  // the writer's
  // The writer's: lines handed to the sinks and not flushed yet, and when they must be.
  bool unflushed_ = false;
  std::chrono::steady_clock::time_point flush_deadline_;

  SpinLock mutex_;
  std::condition_variable_any work_;     // the worker waits here
  std::condition_variable_any written_;  // callers wait here for room or for a flush
  LogRecordQueue queue_;             // guarded by mutex_
  size_t unwritten_bytes_ = 0;       // queued or being written; guarded by mutex_
  size_t queued_bytes_ = 0;          // guarded by mutex_
  uint64_t flushes_requested_ = 0;   // guarded by mutex_
  uint64_t flushes_done_ = 0;        // guarded by mutex_
  bool stopping_ = false;            // guarded by mutex_
  // The worker sleeps with no batch under way: the next line must wake it. Guarded by mutex_.
  bool worker_idle_ = false;
};

}  // namespace util
