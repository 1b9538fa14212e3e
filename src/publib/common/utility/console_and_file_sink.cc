/*
 * Collects each formatted line of the logger into one plain buffer, plus a coloured copy for a
 * colour terminal, and writes each batch out at once: one fwrite to standard output and one record
 * to the daily file sink whose payload is the whole batch. sink_it_ and flush_ run under
 * base_sink's mutex, while Drain and the destructor take that mutex themselves before
 * WriteCollected. A batch is cut before any line at or past the next rotation time, because the
 * file sink picks the day's file by the batch's time, last_time_.
 */
#include "publib/common/utility/console_and_file_sink.h"

#include <spdlog/details/os.h>
#include <spdlog/formatter.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

namespace util {

namespace {

// For the file sink: the text arrives finished.
class FinishedText : public spdlog::formatter {
 public:
  // The payload is a whole batch this sink has already formatted; formatting it again would wrap
  // the pattern around the batch a second time.
  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
    dest.append(msg.payload.data(), msg.payload.data() + msg.payload.size());
  }
  std::unique_ptr<spdlog::formatter> clone() const override { return std::make_unique<FinishedText>(); }
};

bool ColourTerminal() { return ::isatty(STDOUT_FILENO) == 1 && spdlog::details::os::is_color_terminal(); }

// The colours of spdlog's console sinks.
const char* ColourOf(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace: return "\033[37m";
    case spdlog::level::debug: return "\033[36m";
    case spdlog::level::info: return "\033[32m";
    case spdlog::level::warn: return "\033[33m\033[1m";
    case spdlog::level::err: return "\033[31m\033[1m";
    case spdlog::level::critical: return "\033[1m\033[41m";
    default: return "";
  }
}
constexpr char kColourEnd[] = "\033[m";

}  // namespace

ConsoleAndFileSink::ConsoleAndFileSink(std::shared_ptr<spdlog::sinks::daily_file_sink_mt> file, int rotation_hour,
                                       int rotation_minute)
    : file_(std::move(file)),
      rotation_hour_(rotation_hour),
      rotation_minute_(rotation_minute),
      colour_(ColourTerminal()) {
  // Without this the file sink would put its own pattern around each batch.
  if (file_) file_->set_formatter(std::make_unique<FinishedText>());
  next_rotation_ = NextRotationAfter(spdlog::log_clock::now());
}

ConsoleAndFileSink::~ConsoleAndFileSink() {
  std::lock_guard<std::mutex> lock(mutex_);
  WriteCollected();
}

void ConsoleAndFileSink::Drain() {
  std::lock_guard<std::mutex> lock(mutex_);
  WriteCollected();
}

void ConsoleAndFileSink::sink_it_(const spdlog::details::log_msg& msg) {
  // Example, rotation at 02:30: lines up to 02:29:59 are written with their own time before the
  // 02:30:00 line starts a new batch, which lands in the new file.
  if (msg.time >= next_rotation_) {
    // Lines before the rotation go into the day's file they belong to.
    WriteCollected();
    next_rotation_ = NextRotationAfter(msg.time);
  }
  const size_t start = text_.size();
  formatter_->format(msg, text_);
  last_time_ = msg.time;
  if (colour_) {
    const char* line = text_.data() + start;
    const size_t size = text_.size() - start;
    // Only a non-empty range lying inside this line is coloured; any other line goes to coloured_
    // unchanged, so coloured_ always holds the same lines as text_.
    if (msg.color_range_end > msg.color_range_start && msg.color_range_end <= size) {
      coloured_.append(line, msg.color_range_start);
      coloured_.append(ColourOf(msg.level));
      coloured_.append(line + msg.color_range_start, msg.color_range_end - msg.color_range_start);
      coloured_.append(kColourEnd);
      coloured_.append(line + msg.color_range_end, size - msg.color_range_end);
    } else {
      coloured_.append(line, size);
    }
  }
  // Past 256 KiB the batch is written here, without waiting for Drain.
  if (text_.size() >= kDrainBytes) WriteCollected();
}

void ConsoleAndFileSink::flush_() {
  WriteCollected();
  if (file_) file_->flush();
}

void ConsoleAndFileSink::WriteCollected() {
  // coloured_ only grows together with text_, so an empty text_ means there is nothing to write.
  if (text_.size() == 0) return;
  if (colour_) {
    std::fwrite(coloured_.data(), 1, coloured_.size(), stdout);
    coloured_.clear();
  } else {
    std::fwrite(text_.data(), 1, text_.size(), stdout);
  }
  std::fflush(stdout);
  if (file_) {
    // The batch carries the time of its last line, which sink_it_ keeps before the next rotation,
    // so the daily sink puts it in that day's file; the level and the empty name do not show,
    // since FinishedText writes only the payload.
    spdlog::details::log_msg batch(last_time_, spdlog::source_loc{}, spdlog::string_view_t(), spdlog::level::info,
                                   spdlog::string_view_t(text_.data(), text_.size()));
    file_->log(batch);
  }
  text_.clear();
  // A burst's worth of text is not kept for good.
  if (text_.capacity() > 4 * kDrainBytes) {
    spdlog::memory_buf_t fresh;
    std::swap(text_, fresh);
  }
}

spdlog::log_clock::time_point ConsoleAndFileSink::NextRotationAfter(spdlog::log_clock::time_point time) const {
  // As the daily file sink computes it: that day's rotation time, or the next day's.
  std::time_t seconds = spdlog::log_clock::to_time_t(time);
  std::tm local{};
  localtime_r(&seconds, &local);
  local.tm_hour = rotation_hour_;
  local.tm_min = rotation_minute_;
  local.tm_sec = 0;
  // mktime keeps the date and the daylight-saving flag from localtime_r. Example: at 01:00 that
  // day's 02:30 is still ahead and is returned; at 03:00 it has passed, so the next day's 02:30
  // is.
  const auto rotation = spdlog::log_clock::from_time_t(std::mktime(&local));
  return rotation > time ? rotation : rotation + std::chrono::hours(24);
}

}  // namespace util
