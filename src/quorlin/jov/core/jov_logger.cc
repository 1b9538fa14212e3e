#include "quorlin/jov/core/jov_logger.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/daily_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

namespace jov {

namespace {

constexpr char kLoggerName[] = "both";
constexpr char kLogFolder[] = "logs";
constexpr char kLogFile[] = "logs/log.log";
constexpr char kPattern[] = "%Y-%m-%d %H:%M:%S [%l] [%t] - <%s>|<%#>|<%!>,%v";
constexpr char kLineEnd[] = "\r\n";

std::unique_ptr<spdlog::formatter> MakeFormatter() {
  return std::make_unique<spdlog::pattern_formatter>(kPattern, spdlog::pattern_time_type::local, kLineEnd);
}

std::shared_ptr<spdlog::logger> MakeLogger() {
  std::vector<spdlog::sink_ptr> sinks;
  auto console = std::make_shared<spdlog::sinks::stdout_color_sink_mt>();
  console->set_level(spdlog::level::debug);
  console->set_formatter(MakeFormatter());
  sinks.push_back(console);

  struct stat st;
  if (::stat(kLogFolder, &st) != 0) ::mkdir(kLogFolder, 0755);
  bool file_failed = false;
  try {
    auto file = std::make_shared<spdlog::sinks::daily_file_sink_mt>(kLogFile, 2, 30, false, 0);
    file->set_level(spdlog::level::debug);
    file->set_formatter(MakeFormatter());
    sinks.push_back(file);
  } catch (const spdlog::spdlog_ex&) {
    // No usable log folder: the library still logs, to the console.
    file_failed = true;
  }
  auto logger = std::make_shared<spdlog::logger>(kLoggerName, sinks.begin(), sinks.end());
  if (file_failed) logger->warn("cannot open the log file {}; logging to the console only", kLogFile);
  return logger;
}

}  // namespace

JovLogger::JovLogger() {
  // One registry per process: the client program's "both" is shared, never replaced.
  logger_ = spdlog::get(kLoggerName);
  if (!logger_) {
    logger_ = MakeLogger();
    try {
      spdlog::register_logger(logger_);
    } catch (const spdlog::spdlog_ex&) {
      if (auto registered = spdlog::get(kLoggerName)) logger_ = registered;
    }
  }
  logger_->set_level(spdlog::level::info);
  logger_->flush_on(spdlog::level::warn);
  spdlog::set_formatter(MakeFormatter());
  spdlog::flush_every(std::chrono::seconds(2));
}

JovLogger::~JovLogger() {
  // Other modules of the process may still log through "both": flush and let go of our
  // reference only, leaving the registry as it is.
  if (logger_) logger_->flush();
  logger_.reset();
}

std::shared_ptr<spdlog::logger> JovLogger::GetLogger() { return logger_; }

}  // namespace jov

jov::JovLogger& GetInstance() {
  static jov::JovLogger logger;
  return logger;
}
