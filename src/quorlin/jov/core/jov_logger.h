#pragma once

#include <spdlog/logger.h>

#include <memory>

#include "quorlin/jov/core/export.h"

namespace util {
class AsyncLogger;
struct LogSite;
}  // namespace util

namespace jov {

// Holds the process's spdlog logger "both": coloured console and the daily file
// "logs/log_YYYY-MM-DD.log" under the current folder, new file at 02:30, level info,
// flushed at once from warn upward and otherwise every 2 s. When another module of the
// process (the client program) has registered "both" already, that logger is shared.
class JOV_EXPORT JovLogger {
 public:
  JovLogger();
  ~JovLogger();
  JovLogger(const JovLogger&) = delete;
  JovLogger& operator=(const JovLogger&) = delete;

  std::shared_ptr<spdlog::logger> GetLogger();
  // The level test without taking a reference: lines below the level (per packet, per
  // heartbeat) cost the loop thread nothing.
  bool ShouldLog(spdlog::level::level_enum level) const { return logger_ && logger_->should_log(level); }
  // One line of the library (defined in log.h, used by its macros): formatted on the
  // logger's writer thread when the logger is the process's asynchronous one, at once
  // otherwise.
  template <typename... Args>
  void Log(const util::LogSite& site, spdlog::level::level_enum level, const char* format, const Args&... args);

 private:
  std::shared_ptr<spdlog::logger> logger_;
  util::AsyncLogger* async_ = nullptr;  // logger_, when it is one
};

}  // namespace jov

// The process-wide library logger, built on first use.
JOV_EXPORT jov::JovLogger& GetInstance();
