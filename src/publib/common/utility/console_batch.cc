/*
 * Turns a stdio stream into a collector: fopencookie routes every write to the stream into
 * pending_ through Collect, and Drain copies what has gathered to standard output with one fwrite
 * and fflush. The sink writes through stream(), and its owner calls Drain after each batch.
 */
#include "publib/common/utility/console_batch.h"

#include <spdlog/details/os.h>
#include <unistd.h>

namespace util {

ConsoleBatch::ConsoleBatch() {
  cookie_io_functions_t functions{};
  functions.write = &ConsoleBatch::Collect;
  stream_ = fopencookie(this, "w", functions);
  // Unbuffered: each write of the sink goes straight into pending_, one copy fewer.
  if (stream_) std::setvbuf(stream_, nullptr, _IONBF, 0);
}

ConsoleBatch::~ConsoleBatch() {
  if (stream_) std::fclose(stream_);  // its last flush collects into pending_
  Drain();
}

bool ConsoleBatch::ColourTerminal() {
  return ::isatty(STDOUT_FILENO) == 1 && spdlog::details::os::is_color_terminal();
}

// Reports every byte as taken, so stdio never sees a short or failed write; past kDrainBytes the
// text goes out at once.
ssize_t ConsoleBatch::Collect(void* cookie, const char* data, size_t size) {
  auto* self = static_cast<ConsoleBatch*>(cookie);
  self->pending_.append(data, size);
  if (self->pending_.size() >= kDrainBytes) self->Drain();
  return static_cast<ssize_t>(size);
}

void ConsoleBatch::Drain() {
  if (pending_.empty()) return;
  std::fwrite(pending_.data(), 1, pending_.size(), stdout);
  std::fflush(stdout);
  pending_.clear();
}

// batch is built first, as the first base, so its stream already exists when the console sink
// receives it.
BatchedColourConsoleSink::BatchedColourConsoleSink()
    : ansicolor_sink(batch->stream(),
                     ConsoleBatch::ColourTerminal() ? spdlog::color_mode::always : spdlog::color_mode::never) {}

}  // namespace util
