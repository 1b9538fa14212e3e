#pragma once

#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/daily_file_sink.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

namespace util {

// The "both" logger's one sink: formats each line once with its formatter (the logger's
// pattern) and writes the same text to standard output and, when it could be opened, the
// daily file. The text is collected and written in batches - Drain(), called after each
// of the logger's batches, a flush, or past kDrainBytes - so a burst of lines costs a few
// large writes. Standard output is in colour where the pattern marks a range and it is a
// colour terminal. The file goes through spdlog's daily file sink, which starts a new
// file at the rotation time and removes old ones; a batch never spans that time.
class ConsoleAndFileSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  static constexpr size_t kDrainBytes = 256u << 10;

  // file: null when it could not be opened; opened with this rotation time.
  ConsoleAndFileSink(std::shared_ptr<spdlog::sinks::daily_file_sink_mt> file, int rotation_hour,
                     int rotation_minute);
  ~ConsoleAndFileSink() override;
  ConsoleAndFileSink(const ConsoleAndFileSink&) = delete;
  ConsoleAndFileSink& operator=(const ConsoleAndFileSink&) = delete;

  const std::shared_ptr<spdlog::sinks::daily_file_sink_mt>& file() const { return file_; }
  // Writes what has been collected.
  void Drain();

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override;

 private:
  void WriteCollected();
  spdlog::log_clock::time_point NextRotationAfter(spdlog::log_clock::time_point time) const;

  const std::shared_ptr<spdlog::sinks::daily_file_sink_mt> file_;
  const int rotation_hour_;
  const int rotation_minute_;
  const bool colour_;
  spdlog::log_clock::time_point next_rotation_;
  spdlog::log_clock::time_point last_time_;  // of the last line collected
  spdlog::memory_buf_t text_;                // for the file, and the console without colour
  spdlog::memory_buf_t line_;                // one line, while colouring
  std::string coloured_;                     // for a colour console
};

}  // namespace util
