// Log lines of the UI kit. They go to the process's "both" logger once the program has
// set it up, and to spdlog's default logger (stderr) before that.
#pragma once

#include <memory>

#include <spdlog/spdlog.h>

namespace nbase {

std::shared_ptr<spdlog::logger> KitLogger();

}  // namespace nbase

// Each line carries its source file, line and function, which the programs' line pattern shows.
#define KIT_LOG_AT(level, ...)                                                                    \
  ::nbase::KitLogger()->log(::spdlog::source_loc{__FILE__, __LINE__, SPDLOG_FUNCTION}, level, \
                            __VA_ARGS__)
#define KIT_LOG_INFO(...) KIT_LOG_AT(::spdlog::level::info, __VA_ARGS__)
#define KIT_LOG_WARN(...) KIT_LOG_AT(::spdlog::level::warn, __VA_ARGS__)
#define KIT_LOG_ERROR(...) KIT_LOG_AT(::spdlog::level::err, __VA_ARGS__)
