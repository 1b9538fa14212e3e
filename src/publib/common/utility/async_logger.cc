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
  *wake = queued_bytes_ < kWakeBytes && queued_bytes_ + size >= kWakeBytes;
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

void AsyncLogger::Work() {
  BecomeBackgroundThread("log writer");
  std::vector<LogRecordQueue::Chunk> batch;
  std::vector<LogRecordQueue::Chunk> released;
  int quiet_rounds = 0;
  for (;;) {
    bool stop;
    size_t taken;
    {
      std::unique_lock<SpinLock> lock(mutex_);
      // Lines wait a little to be written in batches; a flush, a full batch or the end
      // wakes the worker at once.
      if (queue_.empty() && !stopping_) work_.wait_for(lock, kIdleWait);
      queue_.TakeAll(&batch);
      taken = queued_bytes_;
      queued_bytes_ = 0;
      stop = stopping_;
      quiet_rounds = taken < kQuietBytes ? quiet_rounds + 1 : 0;
      if (quiet_rounds == kQuietRoundsBeforeRelease) queue_.TakeSpares(&released);
    }
    released.clear();  // memory a burst needed, given back outside the lock
    const uint64_t flushes = WriteChunks(batch);
    // Only after lines: an idle round may come before the owner has set after_write_.
    if (!batch.empty() && after_write_) after_write_();
    {
      std::lock_guard<SpinLock> lock(mutex_);
      queue_.Recycle(&batch);
      unwritten_bytes_ -= taken;
      flushes_done_ += flushes;
      if (stop && queue_.empty()) break;  // lines logged while stopping are written first
    }
    batch.clear();          // chunks beyond the spares, freed outside the lock
    written_.notify_all();  // room again, and flushes done
  }
  written_.notify_all();
  FlushSinks();
}

uint64_t AsyncLogger::WriteChunks(const std::vector<LogRecordQueue::Chunk>& chunks) {
  if (chunks.empty()) return 0;
  const std::vector<spdlog::sink_ptr> sinks = sinks_;
  uint64_t flushes = 0;
  for (const LogRecordQueue::Chunk& chunk : chunks) {
    const char* end = chunk.data.get() + chunk.used;
    RecordHead head;
    for (const char* at = chunk.data.get(); at < end; at += head.size) {
      std::memcpy(&head, at, sizeof head);
      const char* body = at + sizeof head;
      switch (head.kind) {
        case RecordKind::kFlush:
          ++flushes;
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
          break;
        case RecordKind::kLine: {
          spdlog::source_loc location;
          std::memcpy(&location, body, sizeof location);
          const size_t text_size = head.size - sizeof head - sizeof location;
          WriteLine(head, location, fmt::string_view(body + sizeof location, text_size), sinks);
          break;
        }
      }
    }
  }
  return flushes;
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
