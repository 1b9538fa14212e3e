#pragma once

#include <spdlog/spdlog.h>

#include <chrono>
#include <memory>
#include <string>

#include "publib/common/utility/both_logger.h"

// The process-wide logger "both": coloured console and a daily file
// "logs/log_YYYY-MM-DD.log" in the current folder, new file at 02:30, level info,
// flushed at once from warn upward and otherwise within 2 s (util::kBothFlushInterval).
// Usable from any thread.
std::shared_ptr<spdlog::logger> GetClientLogger();

// Sets the logger up; GetClientLogger calls it on first use. Shares the "both" logger
// another module of the process has already registered instead of making a second.
void InitClientLogger();

// The logger as InitClientLogger builds it, with "logs" under `directory` (empty:
// the current folder), neither registered nor shared, its lines below warn flushed
// within flush_interval. Without a usable "logs" folder it has the console sink only.
std::shared_ptr<spdlog::logger> MakeClientLogger(
    const std::string& directory, std::chrono::milliseconds flush_interval = util::kBothFlushInterval);

// Log lines carry their source file, line and function. Never pass a secret.
#define KLOG_AT(level, ...) \
  GetClientLogger()->log(spdlog::source_loc{__FILE__, __LINE__, SPDLOG_FUNCTION}, level, __VA_ARGS__)
#define KLOG_DEBUG(...) KLOG_AT(spdlog::level::debug, __VA_ARGS__)
#define KLOG_INFO(...) KLOG_AT(spdlog::level::info, __VA_ARGS__)
#define KLOG_WARN(...) KLOG_AT(spdlog::level::warn, __VA_ARGS__)
#define KLOG_ERROR(...) KLOG_AT(spdlog::level::err, __VA_ARGS__)
