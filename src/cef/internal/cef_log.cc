#include "cef/internal/cef_log.h"

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <mutex>
#include <vector>

#include "platform/close_on_exec.h"

namespace cef_internal {
namespace {

constexpr const char* kLoggerName = "cef";
std::mutex g_logger_mutex;

// Made through the registry, so every sink gets the pattern the program has set for all
// its loggers (and follows a pattern set later).
std::shared_ptr<spdlog::logger> MakeLogger(std::vector<spdlog::sink_ptr> sinks) {
  auto logger = std::make_shared<spdlog::logger>(kLoggerName, sinks.begin(), sinks.end());
  spdlog::drop(kLoggerName);
  spdlog::initialize_logger(logger);
  return logger;
}

}  // namespace

std::shared_ptr<spdlog::logger> Logger() {
  std::lock_guard<std::mutex> lock(g_logger_mutex);
  if (auto logger = spdlog::get(kLoggerName)) return logger;
  return MakeLogger({std::make_shared<spdlog::sinks::stderr_sink_mt>()});
}

void OpenLogFile(const std::string& log_file) {
  if (log_file.empty()) return;
  auto logger = Logger();
  try {
    // Not handed on to the web processes the engine starts.
    spdlog::file_event_handlers handlers;
    handlers.after_open = [](const spdlog::filename_t&, std::FILE* file) { platform::SetCloseOnExec(::fileno(file)); };
    auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(log_file, false, handlers);
    std::lock_guard<std::mutex> lock(g_logger_mutex);
    std::vector<spdlog::sink_ptr> sinks = logger->sinks();
    sinks.push_back(sink);
    // The engine's few lines are on disk at once: no periodic flusher wakes the program.
    MakeLogger(std::move(sinks))->flush_on(spdlog::level::info);
  } catch (const spdlog::spdlog_ex& e) {
    // No log file: lines still reach stderr.
    CEF_LOG_WARN("engine log file {} not opened: {}", log_file, e.what());
  }
}

}  // namespace cef_internal
