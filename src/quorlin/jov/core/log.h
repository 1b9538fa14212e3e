// The library's log lines: through its logger (GetInstance()), with their source location.
// A line is copied for the logger's writer thread, which formats it: the event-loop thread
// pays a copy of its arguments, not their formatting.
#pragma once

#include <spdlog/spdlog.h>

#include "publib/common/utility/async_logger.h"
#include "quorlin/jov/core/jov_logger.h"

namespace jov {
// GetInstance() for the library's own code (not exported, inline): asked on every packet
// without a call through the dynamic symbol table.
inline JovLogger& LibraryLogger() {
  static JovLogger logger;
  return logger;
}
}  // namespace jov

template <typename... Args>
void jov::JovLogger::Log(const util::LogSite& site, spdlog::level::level_enum level, const char* /*format*/,
                         const Args&... args) {
  if (async_) {
    async_->LogDeferred(site, level, args...);
  } else if (logger_) {
    logger_->log(site.location, level, fmt::runtime(site.format), args...);
  }
}

// The format is also in the site; the call passes it again so that the arguments after it
// need no macro of their own.
#define JOV_LOG_FORMAT_OF(format, ...) format
#define JOV_LOG_AT(level, ...)                                                                 \
  do {                                                                                         \
    if (::jov::LibraryLogger().ShouldLog(level)) {                                                    \
      static const ::util::LogSite jov_log_site{{__FILE__, __LINE__, SPDLOG_FUNCTION},         \
                                                JOV_LOG_FORMAT_OF(__VA_ARGS__, unused)};       \
      ::jov::LibraryLogger().Log(jov_log_site, level, __VA_ARGS__);                                   \
    }                                                                                          \
  } while (0)
#define JOV_LOG_DEBUG(...) JOV_LOG_AT(spdlog::level::debug, __VA_ARGS__)
#define JOV_LOG_INFO(...) JOV_LOG_AT(spdlog::level::info, __VA_ARGS__)
#define JOV_LOG_WARN(...) JOV_LOG_AT(spdlog::level::warn, __VA_ARGS__)
