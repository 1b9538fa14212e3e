#include "publib/common/utility/async_logger.h"

#include <pthread.h>
#include <spdlog/sinks/sink.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>

namespace util {

AsyncLogger::~AsyncLogger() {
  {
    std::lock_guard<SpinLock> lock(mutex_);
    stopping_ = true;
  }
  work_.notify_one();
  if (worker_.joinable()) worker_.join();
}

char* AsyncLogger::Reserve(std::unique_lock<SpinLock>* lock, size_t size, bool* wake) {
  if (unwritten_bytes_ + size > kMaxQueuedBytes && unwritten_bytes_ > 0 &&
      std::this_thread::get_id() != worker_.get_id()) {
    work_.notify_one();
    written_.wait(*lock, [this, size] { return unwritten_bytes_ + size <= kMaxQueuedBytes || unwritten_bytes_ == 0; });
  }
  // A sleeping worker is woken by the first line only; a batch under way is woken
  // early once much has gathered.
  *wake = worker_idle_ || (queued_bytes_ < kWakeBytes && queued_bytes_ + size >= kWakeBytes);
  worker_idle_ = false;
  queued_bytes_ += size;
  unwritten_bytes_ += size;
  return queue_.Append(size);
}

void AsyncLogger::sink_it_(const spdlog::details::log_msg& msg) {
  RecordHead head = Head(RecordKind::kLine, msg.level);
  head.time = msg.time;
  head.thread_id = msg.thread_id;
  Enqueue(&head, sizeof(spdlog::source_loc) + msg.payload.size(), [&msg](char* out) {
    std::memcpy(out, &msg.source, sizeof(spdlog::source_loc));
    std::memcpy(out + sizeof(spdlog::source_loc), msg.payload.data(), msg.payload.size());
  });
  if (should_flush_(msg)) flush_();
}

void AsyncLogger::flush_() {
  if (std::this_thread::get_id() == worker_.get_id()) {  // a sink logging from inside a write
    FlushSinks();
    return;
  }
  RecordHead head = Head(RecordKind::kFlush, spdlog::level::off);
  uint64_t ticket;
  {
    std::unique_lock<SpinLock> lock(mutex_);
    // The request goes into the queue behind every line logged before it.
    ticket = ++flushes_requested_;
    bool wake;
    head.size = sizeof head;
    std::memcpy(Reserve(&lock, sizeof head, &wake), &head, sizeof head);
    work_.notify_one();
    written_.wait(lock, [this, ticket] { return flushes_done_ >= ticket; });
  }
}

namespace {
// Writing logs is background work: the writer thread yields the processor to the threads
// that log (the messaging loop above all). A full queue still makes a logging thread wait
// for it, so nothing is lost.
void BecomeBackgroundThread(const char* name) {
  pthread_setname_np(pthread_self(), name);
  const id_t self = static_cast<id_t>(::syscall(SYS_gettid));
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, self);
  if (errno == 0) ::setpriority(PRIO_PROCESS, self, std::min(nice + 5, 19));
}
}  // namespace

bool AsyncLogger::WaitForRecords(std::unique_lock<SpinLock>* lock) {
  const auto has_records = [this] { return !queue_.empty() || stopping_; };
  if (has_records()) return false;
  worker_idle_ = true;
  if (unflushed_) {
    if (!work_.wait_until(*lock, flush_deadline_, has_records)) {
      worker_idle_ = false;
      return true;
    }
  } else {
    work_.wait(*lock, has_records);
  }
  worker_idle_ = false;
  // The first line waits a little for others, to be written with them; a flush request,
  // a full batch or the end cut the wait short.
  work_.wait_for(*lock, kBatchWait, [this] {
    return stopping_ || queued_bytes_ >= kWakeBytes || flushes_requested_ > flushes_done_;
  });
  return false;
}

void AsyncLogger::Work() {
  BecomeBackgroundThread("log writer");
  std::vector<LogRecordQueue::Chunk> batch;
  std::vector<LogRecordQueue::Chunk> released;
  int quiet_rounds = 0;
  for (;;) {
    bool stop;
    size_t taken;
    bool flush_due;
    {
      std::unique_lock<SpinLock> lock(mutex_);
      flush_due = WaitForRecords(&lock);
      queue_.TakeAll(&batch);
      taken = queued_bytes_;
      queued_bytes_ = 0;
      stop = stopping_;
      quiet_rounds = flush_due || taken < kQuietBytes ? quiet_rounds + 1 : 0;
      // Falling idle ends a burst as surely as many quiet batches do.
      if (flush_due || quiet_rounds == kQuietRoundsBeforeRelease) queue_.TakeSpares(&released);
    }
    released.clear();  // memory a burst needed, given back outside the lock
    const auto taken_at = std::chrono::steady_clock::now();
    if (flush_due) {
      unflushed_ = false;
      FlushSinks();
      continue;
    }
    const Written written = WriteChunks(batch);
    // Only after lines: a round may come before the owner has set after_write_.
    if (!batch.empty() && after_write_) after_write_();
    if (written.flushes > 0) unflushed_ = false;
    if (written.lines_after_flush && !unflushed_) {
      unflushed_ = true;
      // The oldest of these lines may have waited a batch already.
      flush_deadline_ = taken_at + flush_interval_ - kBatchWait;
    }
    // A writer that always finds more lines waiting never sleeps into its deadline: the
    // lines written are flushed here once it has passed, whatever is queued behind them.
    if (unflushed_ && std::chrono::steady_clock::now() >= flush_deadline_) {
      unflushed_ = false;
      FlushSinks();
    }
    {
      std::lock_guard<SpinLock> lock(mutex_);
      queue_.Recycle(&batch);
      unwritten_bytes_ -= taken;
      flushes_done_ += written.flushes;
      if (stop && queue_.empty()) break;  // lines logged while stopping are written first
    }
    batch.clear();          // chunks beyond the spares, freed outside the lock
    written_.notify_all();  // room again, and flushes done
  }
  written_.notify_all();
  FlushSinks();
}

AsyncLogger::Written AsyncLogger::WriteChunks(const std::vector<LogRecordQueue::Chunk>& chunks) {
  Written written;
  if (chunks.empty()) return written;
  const std::vector<spdlog::sink_ptr> sinks = sinks_;
  for (const LogRecordQueue::Chunk& chunk : chunks) {
    const char* end = chunk.data.get() + chunk.used;
    RecordHead head;
    for (const char* at = chunk.data.get(); at < end; at += head.size) {
      std::memcpy(&head, at, sizeof head);
      const char* body = at + sizeof head;
      switch (head.kind) {
        case RecordKind::kFlush:
          ++written.flushes;
          written.lines_after_flush = false;
          for (const auto& sink : sinks) {
            try {
              sink->flush();
            } catch (const std::exception& e) {
              err_handler_(e.what());
            }
          }
          break;
        case RecordKind::kDeferred:
          deferred_text_.clear();
          try {
            head.format(head.site->format, body, deferred_text_);
          } catch (const std::exception& e) {
            deferred_text_.clear();
            fmt::format_to(fmt::appender(deferred_text_), "[log format error: {}] {}", e.what(),
                           head.site->format);
          }
          WriteLine(head, head.site->location, fmt::string_view(deferred_text_.data(), deferred_text_.size()),
                    sinks);
          written.lines_after_flush = true;
          break;
        case RecordKind::kLine: {
          spdlog::source_loc location;
          std::memcpy(&location, body, sizeof location);
          const size_t text_size = head.size - sizeof head - sizeof location;
          WriteLine(head, location, fmt::string_view(body + sizeof location, text_size), sinks);
          written.lines_after_flush = true;
          break;
        }
      }
    }
  }
  return written;
}

void AsyncLogger::WriteLine(const RecordHead& head, const spdlog::source_loc& location, fmt::string_view text,
                            const std::vector<spdlog::sink_ptr>& sinks) {
  spdlog::details::log_msg msg(head.time, location, name_, head.level, text);
  msg.thread_id = head.thread_id;
  for (const auto& sink : sinks) {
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
