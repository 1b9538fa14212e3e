#include "publib/common/utility/both_logger.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/daily_file_sink.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>

#include "publib/common/utility/async_logger.h"
#include "publib/common/utility/console_batch.h"

#include <chrono>
#include <vector>

namespace util {
namespace {

constexpr char kLoggerName[] = "both";
constexpr char kPattern[] = "%Y-%m-%d %H:%M:%S [%l] [%t] - <%s>|<%#>|<%!>,%v";
constexpr char kLineEnd[] = "\r\n";

std::unique_ptr<spdlog::formatter> MakeFormatter() {
  return std::make_unique<spdlog::pattern_formatter>(kPattern, spdlog::pattern_time_type::local, kLineEnd);
}

}  // namespace

std::shared_ptr<spdlog::logger> MakeBothLogger(const std::string& directory) {
  std::vector<spdlog::sink_ptr> sinks;
  // Written by the logger's writer thread, which hands the console text on in batches.
  auto console = std::make_shared<BatchedColourConsoleSink>();
  console->set_level(spdlog::level::debug);
  console->set_formatter(MakeFormatter());
  sinks.push_back(console);

  std::string logs = directory.empty() ? std::string("logs") : directory + "/logs";
  struct stat st;
  if (::stat(logs.c_str(), &st) != 0) ::mkdir(logs.c_str(), 0755);
  bool file_failed = false;
  try {
    auto file = std::make_shared<spdlog::sinks::daily_file_sink_mt>(logs + "/log.log", 2, 30, false, 0);
    file->set_level(spdlog::level::debug);
    file->set_formatter(MakeFormatter());
    sinks.push_back(file);
  } catch (const spdlog::spdlog_ex&) {
    file_failed = true;
  }

  // Asynchronous: a log call on a busy thread (the messaging loop) does not wait for the
  // console and the file.
  auto async = std::make_shared<AsyncLogger>(kLoggerName, sinks.begin(), sinks.end());
  async->SetAfterWrite([batch = console->console_batch()] { batch->Drain(); });
  std::shared_ptr<spdlog::logger> logger = async;
  logger->set_level(spdlog::level::info);
  logger->flush_on(spdlog::level::warn);
  if (file_failed) logger->warn("cannot open the log file {}/log.log; logging to the console only", logs);
  return logger;
}

std::shared_ptr<spdlog::logger> AcquireBothLogger() {
  std::shared_ptr<spdlog::logger> logger = spdlog::get(kLoggerName);
  if (!logger) {
    logger = MakeBothLogger(std::string());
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
  return logger;
}

}  // namespace util
