#pragma once
// The engine layer's log lines ("cef" logger: the settings' log file, else stderr).

#include <spdlog/spdlog.h>

#include <memory>
#include <string>

namespace cef_internal {

// The registered "cef" logger, created on first use.
std::shared_ptr<spdlog::logger> Logger();
// Called by CefInitialize: lines go to `log_file` (and stderr) from then on.
void OpenLogFile(const std::string& log_file);

}  // namespace cef_internal

// Each line carries its source file, line and function, which the programs' line pattern shows.
#define CEF_LOG_AT(level, ...)                                                                   \
  ::cef_internal::Logger()->log(::spdlog::source_loc{__FILE__, __LINE__, SPDLOG_FUNCTION}, level, \
                                __VA_ARGS__)
#define CEF_LOG_INFO(...) CEF_LOG_AT(::spdlog::level::info, __VA_ARGS__)
#define CEF_LOG_WARN(...) CEF_LOG_AT(::spdlog::level::warn, __VA_ARGS__)
#define CEF_LOG_ERROR(...) CEF_LOG_AT(::spdlog::level::err, __VA_ARGS__)
