#pragma once

#include <spdlog/details/console_globals.h>
#include <spdlog/sinks/ansicolor_sink.h>

#include <cstdio>
#include <memory>
#include <string>

namespace util {

// Standard output for the logger's console sink, written in batches: the sink writes
// and flushes every line into the stream(), which collects the text; Drain() hands what
// has collected to standard output with one write. Used by the logger's writer thread
// only, so that a burst of lines costs one system call per batch instead of one per line.
class ConsoleBatch {
 public:
  // Past this much collected text, a line's flush writes it out at once.
  static constexpr size_t kDrainBytes = 256u << 10;

  ConsoleBatch();
  ~ConsoleBatch();
  ConsoleBatch(const ConsoleBatch&) = delete;
  ConsoleBatch& operator=(const ConsoleBatch&) = delete;

  FILE* stream() const { return stream_; }
  // True when standard output is a terminal that shows colours.
  static bool ColourTerminal();
  void Drain();

 private:
  static ssize_t Collect(void* cookie, const char* data, size_t size);

  FILE* stream_ = nullptr;
  std::string pending_;
};

namespace internal {
struct ConsoleBatchHolder {
  std::shared_ptr<ConsoleBatch> batch = std::make_shared<ConsoleBatch>();
};
}  // namespace internal

// spdlog's coloured console sink (thread-safe variant) on standard output through a
// ConsoleBatch: colours when standard output is a colour terminal, as the stdout sink
// would choose. Whoever writes lines into it calls batch()->Drain() after a batch.
class BatchedColourConsoleSink : private internal::ConsoleBatchHolder,
                                 public spdlog::sinks::ansicolor_sink<spdlog::details::console_mutex> {
 public:
  BatchedColourConsoleSink();
  const std::shared_ptr<ConsoleBatch>& console_batch() const { return batch; }
};

}  // namespace util
