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

#define CEF_LOG_INFO(...) ::cef_internal::Logger()->info(__VA_ARGS__)
#define CEF_LOG_WARN(...) ::cef_internal::Logger()->warn(__VA_ARGS__)
#define CEF_LOG_ERROR(...) ::cef_internal::Logger()->error(__VA_ARGS__)
