// Logging macros of the updater over the process-wide client logger.
#pragma once

#include <spdlog/spdlog.h>

namespace novasel {

// The registered "both" logger, or spdlog's default one before it exists.
std::shared_ptr<spdlog::logger> UpdaterLogger();

}  // namespace novasel

#define NOVASEL_LOG(level, ...)                                                          \
  novasel::UpdaterLogger()->log(spdlog::source_loc{__FILE__, __LINE__, SPDLOG_FUNCTION}, \
                                level, __VA_ARGS__)
#define NLOG_INFO(...) NOVASEL_LOG(spdlog::level::info, __VA_ARGS__)
#define NLOG_WARN(...) NOVASEL_LOG(spdlog::level::warn, __VA_ARGS__)
#define NLOG_ERROR(...) NOVASEL_LOG(spdlog::level::err, __VA_ARGS__)
