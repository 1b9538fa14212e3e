#pragma once

#include <spdlog/logger.h>

#include <memory>
#include <string>

namespace util {

// The logger "both" that every module of the process writes through: a coloured console
// sink and a daily file "logs/log_YYYY-MM-DD.log" (new file at 02:30) under `directory`
// (empty: the current folder), both with the house pattern, level info, flushed at once
// from warn upward. Neither registered nor shared. Without a usable "logs" folder it has
// the console sink only.
std::shared_ptr<spdlog::logger> MakeBothLogger(const std::string& directory);

// The "both" logger of spdlog's registry, made and registered now when no module of the
// process has done so yet. Applies the level, the flush policy, the registry-wide pattern
// and the 2 s periodic flush. Never drops another module's logger.
std::shared_ptr<spdlog::logger> AcquireBothLogger();

}  // namespace util
