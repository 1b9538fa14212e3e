#include "publib/common/utility/both_logger.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/daily_file_sink.h>
#include <spdlog/spdlog.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "publib/common/utility/async_logger.h"
#include "publib/common/utility/console_and_file_sink.h"

#include <chrono>
#include <vector>

namespace util {
namespace {

constexpr char kLoggerName[] = "both";
constexpr char kPattern[] = "%Y-%m-%d %H:%M:%S [%l] [%t] - <%s>|<%#>|<%!>,%v";
constexpr char kLineEnd[] = "\r\n";
// A new log file every day at 02:30.
constexpr int kRotationHour = 2;
constexpr int kRotationMinute = 30;

// spdlog opens its files without close-on-exec: the web engine's processes, started from
// other threads, would hold each day's log file open for as long as they run.
spdlog::file_event_handlers KeepFilesFromChildProcesses() {
  spdlog::file_event_handlers handlers;
  handlers.after_open = [](const spdlog::filename_t&, std::FILE* file) {
    const int fd = ::fileno(file);
    ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
  };
  return handlers;
}

std::unique_ptr<spdlog::formatter> MakeFormatter() {
  return std::make_unique<spdlog::pattern_formatter>(kPattern, spdlog::pattern_time_type::local, kLineEnd);
}

}  // namespace

std::shared_ptr<spdlog::logger> MakeBothLogger(const std::string& directory, std::chrono::milliseconds flush_interval) {
  std::string logs = directory.empty() ? std::string("logs") : directory + "/logs";
  struct stat st;
  if (::stat(logs.c_str(), &st) != 0) ::mkdir(logs.c_str(), 0755);
  std::shared_ptr<spdlog::sinks::daily_file_sink_mt> file;
  try {
    file = std::make_shared<spdlog::sinks::daily_file_sink_mt>(logs + "/log.log", kRotationHour, kRotationMinute,
                                                               false, 0, KeepFilesFromChildProcesses());
  } catch (const spdlog::spdlog_ex&) {
  }
  // Console and file get the same text: each line is formatted once, by the logger's
  // writer thread, which also hands the console its text in batches.
  auto sink = std::make_shared<ConsoleAndFileSink>(file, kRotationHour, kRotationMinute);
  sink->set_level(spdlog::level::debug);
  sink->set_formatter(MakeFormatter());

  // Asynchronous: a log call on a busy thread (the messaging loop) does not wait for the
  // console and the file.
  std::vector<spdlog::sink_ptr> sinks{sink};
  auto async = std::make_shared<AsyncLogger>(kLoggerName, sinks.begin(), sinks.end(), flush_interval);
  async->SetAfterWrite([sink] { sink->Drain(); });
  std::shared_ptr<spdlog::logger> logger = async;
  logger->set_level(spdlog::level::info);
  logger->flush_on(spdlog::level::warn);
  if (!file) logger->warn("cannot open the log file {}/log.log; logging to the console only", logs);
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
  // No periodic flusher thread: "both" flushes its own lines within kBothFlushInterval of
  // logging them and sleeps while there are none, where a flusher would wake the program
  // every interval.
  return logger;
}

}  // namespace util
