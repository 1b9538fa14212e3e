#pragma once

#include <spdlog/logger.h>

#include <memory>

#include "quorlin/jov/core/export.h"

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

 private:
  std::shared_ptr<spdlog::logger> logger_;
};

}  // namespace jov

// The process-wide library logger, built on first use.
JOV_EXPORT jov::JovLogger& GetInstance();
