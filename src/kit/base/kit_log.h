// Log lines of the UI kit. They go to the process's "both" logger once the program has
// set it up, and to spdlog's default logger (stderr) before that.
#pragma once

#include <memory>

#include <spdlog/spdlog.h>

namespace nbase {

std::shared_ptr<spdlog::logger> KitLogger();

}  // namespace nbase

#define KIT_LOG_INFO(...) ::nbase::KitLogger()->info(__VA_ARGS__)
#define KIT_LOG_WARN(...) ::nbase::KitLogger()->warn(__VA_ARGS__)
#define KIT_LOG_ERROR(...) ::nbase::KitLogger()->error(__VA_ARGS__)
