#include "publib/common/utility/client_logger.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/daily_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <sys/stat.h>

#include <chrono>
#include <mutex>
#include <vector>

#include "platform/paths.h"

namespace {

constexpr char kLoggerName[] = "both";
constexpr char kPattern[] = "%Y-%m-%d %H:%M:%S [%l] [%t] - <%s>|<%#>|<%!>,%v";
constexpr char kLineEnd[] = "\r\n";

std::unique_ptr<spdlog::formatter> MakeFormatter() {
  return std::make_unique<spdlog::pattern_formatter>(kPattern, spdlog::pattern_time_type::local, kLineEnd);
}

// Holds this module's reference. At exit it flushes and lets go of its reference
// only: the registry is shared with the other modules of the process (the
// messaging library logs into the same "both" logger), so dropping every logger
// here would pull loggers from under modules that still log.
class LoggerHolder {
 public:
  ~LoggerHolder() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (logger_) logger_->flush();
    logger_.reset();
  }
  std::shared_ptr<spdlog::logger> Get() {
    std::lock_guard<std::mutex> lock(mutex_);
    return logger_;
  }
  void Set(std::shared_ptr<spdlog::logger> logger) {
    std::lock_guard<std::mutex> lock(mutex_);
    logger_ = std::move(logger);
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<spdlog::logger> logger_;
};

LoggerHolder& Holder() {
  static LoggerHolder holder;
  return holder;
}

}  // namespace

std::shared_ptr<spdlog::logger> MakeClientLogger(const std::string& directory) {
  std::vector<spdlog::sink_ptr> sinks;
  auto console = std::make_shared<spdlog::sinks::stdout_color_sink_mt>();
  console->set_level(spdlog::level::debug);
  console->set_formatter(MakeFormatter());
  sinks.push_back(console);

  std::string logs = directory.empty() ? std::string("logs") : directory + "/logs";
  bool file_failed = false;
  if (!platform::FileExists(logs)) ::mkdir(logs.c_str(), 0755);
  try {
    auto file = std::make_shared<spdlog::sinks::daily_file_sink_mt>(logs + "/log.log", 2, 30, false, 0);
    file->set_level(spdlog::level::debug);
    file->set_formatter(MakeFormatter());
    sinks.push_back(file);
  } catch (const spdlog::spdlog_ex&) {
    file_failed = true;
  }

  auto logger = std::make_shared<spdlog::logger>(kLoggerName, sinks.begin(), sinks.end());
  logger->set_level(spdlog::level::info);
  logger->flush_on(spdlog::level::warn);
  if (file_failed) logger->warn("cannot open the log file {}/log.log; logging to the console only", logs);
  return logger;
}

void InitClientLogger() {
  std::shared_ptr<spdlog::logger> logger = spdlog::get(kLoggerName);
  if (!logger) {
    logger = MakeClientLogger(std::string());
    try {
      spdlog::register_logger(logger);
    } catch (const spdlog::spdlog_ex&) {
      // Another module registered its "both" in the meantime: log through that one.
      if (std::shared_ptr<spdlog::logger> registered = spdlog::get(kLoggerName)) logger = registered;
    }
  }
  logger->set_level(spdlog::level::info);
  logger->flush_on(spdlog::level::warn);
  spdlog::set_formatter(MakeFormatter());
  spdlog::flush_every(std::chrono::seconds(2));
  Holder().Set(logger);
}

std::shared_ptr<spdlog::logger> GetClientLogger() {
  static const bool initialised = (InitClientLogger(), true);
  (void)initialised;
  return Holder().Get();
}
