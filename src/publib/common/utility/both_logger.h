#pragma once

#include <spdlog/logger.h>

#include <chrono>
#include <memory>
#include <string>

namespace util {

// Lines below the flush level are on disk at the latest this long after they were logged.
constexpr std::chrono::milliseconds kBothFlushInterval{2000};

// The logger "both" that every module of the process writes through: a coloured console
// sink and a daily file "logs/log_YYYY-MM-DD.log" (new file at 02:30) under `directory`
// (empty: the current folder), both with the house pattern, level info, flushed at once
// from warn upward and otherwise within flush_interval. Neither registered nor shared.
// Without a usable "logs" folder it has the console sink only.
std::shared_ptr<spdlog::logger> MakeBothLogger(const std::string& directory,
                                               std::chrono::milliseconds flush_interval = kBothFlushInterval);

// The "both" logger of spdlog's registry, made and registered now when no module of the
// process has done so yet. Applies the level, the flush policy and the registry-wide
// pattern. Never drops another module's logger.
std::shared_ptr<spdlog::logger> AcquireBothLogger();

}  // namespace util
