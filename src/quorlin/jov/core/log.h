// The library's log lines: through GetInstance(), with their source location.
#pragma once

#include <spdlog/spdlog.h>

#include "quorlin/jov/core/jov_logger.h"

#define JOV_LOG_AT(level, ...)                                                                                   \
  do {                                                                                                           \
    if (::GetInstance().ShouldLog(level))                                                                        \
      ::GetInstance().GetLogger()->log(spdlog::source_loc{__FILE__, __LINE__, SPDLOG_FUNCTION}, level, __VA_ARGS__); \
  } while (0)
#define JOV_LOG_DEBUG(...) JOV_LOG_AT(spdlog::level::debug, __VA_ARGS__)
#define JOV_LOG_INFO(...) JOV_LOG_AT(spdlog::level::info, __VA_ARGS__)
#define JOV_LOG_WARN(...) JOV_LOG_AT(spdlog::level::warn, __VA_ARGS__)
