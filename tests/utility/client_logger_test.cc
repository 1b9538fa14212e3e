/*
 * Tests the client logger, both as built by MakeClientLogger for a given folder and as the
 * process-wide logger returned by GetClientLogger and used by the KLOG macros. Lines go into
 * logs/log_YYYY-MM-DD.log under that folder, through a single ConsoleAndFileSink that follows a
 * fixed line pattern and opens the next day's file at 02:30 local time. When a file named logs
 * blocks the folder, only console output is left. The process-wide cases run inside EXPECT_EXIT
 * children, so each one sees the first use of the logger, and each child reports its checks only
 * through its exit code. Two helpers compute the expected day file name and the next 02:30.
 */
#include "publib/common/utility/client_logger.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <ctime>
#include <filesystem>
#include <regex>
#include <thread>

#include "publib/common/utility/console_and_file_sink.h"
#include "support/temp_directory.h"

namespace {

using test_support::ReadFile;
using test_support::TempDirectory;

// Formats the local calendar date of when, so a time on a given day yields log_YYYY-MM-DD.log for
// that day.
std::string DayFileName(std::chrono::system_clock::time_point when) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  // localtime_r fills the caller's struct rather than a shared static one, so it is reentrant.
  localtime_r(&seconds, &local);
  char name[32];
  std::strftime(name, sizeof name, "log_%Y-%m-%d.log", &local);
  return name;
}

// The next 02:30 local time from now.
std::chrono::system_clock::time_point NextRotation() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // Starts from today's date and sets 02:30:00, keeping the date and daylight-saving fields from
  // localtime_r.
  local.tm_hour = 2;
  local.tm_min = 30;
  local.tm_sec = 0;
  std::time_t rotation = std::mktime(&local);
  // If 02:30 today has already passed, it moves to tomorrow. mktime normalises an overflowing
  // tm_mday, for example day 31 + 1 rolls into the next month.
  if (rotation <= now) {
    local.tm_mday += 1;
    rotation = std::mktime(&local);
  }
  return std::chrono::system_clock::from_time_t(rotation);
}

TEST(ClientLogger, LinesFollowThePatternWithTheirSourceLocation) {
  TempDirectory dir;
  auto logger = MakeClientLogger(dir.path());
  std::string file = dir.path() + "/logs/" + DayFileName(std::chrono::system_clock::now());

  // Debug is below the logger's info level, so this line must not reach the file.
  logger->log(spdlog::source_loc{__FILE__, __LINE__, SPDLOG_FUNCTION}, spdlog::level::debug, "not written");
  logger->log(spdlog::source_loc{__FILE__, __LINE__, SPDLOG_FUNCTION}, spdlog::level::info, "info {}", 1);
  // The warning's source_loc takes __LINE__ on the next line, hence + 1.
  const int warn_line = __LINE__ + 1;
  logger->log(spdlog::source_loc{__FILE__, __LINE__, SPDLOG_FUNCTION}, spdlog::level::warn, "提示 {}", 2);

  // The warning is flushed at once, with the info line before it.
  std::string contents = ReadFile(file);
  EXPECT_EQ(contents.find("not written"), std::string::npos);
  // The pattern is: date and time, [level], [digits], source file base name, line, a function name
  // containing TestBody, a comma, the message, and CRLF.
  std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \[(info|warning)\] \[\d+\] - <client_logger_test\.cc>\|<(\d+)>\|<[^>]*TestBody[^>]*>,(info 1|提示 2)\r\n)");
  std::smatch match;
  std::string rest = contents;
  std::vector<std::string> levels;
  while (std::regex_search(rest, match, line)) {
    // Each match must start at position 0, so no stray text may sit between lines.
    EXPECT_EQ(match.position(0), 0) << contents;
    levels.push_back(match[1]);
    if (match[1] == "warning") {
      EXPECT_EQ(match[2], std::to_string(warn_line));
    }
    rest = match.suffix();
  }
  EXPECT_EQ(levels, (std::vector<std::string>{"info", "warning"})) << contents;
  // Nothing may follow the last matched line.
  EXPECT_TRUE(rest.empty()) << rest;
}

// Lines collected in one batch on both sides of 02:30 still go into their own day's file.
TEST(ClientLogger, StartsANewFileAtHalfPastTwo) {
  TempDirectory dir;
  auto logger = MakeClientLogger(dir.path());
  ASSERT_EQ(logger->sinks().size(), 1u);
  // The test uses the sink directly so it can stamp messages with chosen times instead of the
  // clock.
  auto sink = std::dynamic_pointer_cast<util::ConsoleAndFileSink>(logger->sinks()[0]);
  ASSERT_TRUE(sink && sink->file());
  auto rotation = NextRotation();
  std::string opened = dir.path() + "/logs/" + DayFileName(std::chrono::system_clock::now());
  std::string rotated = dir.path() + "/logs/" + DayFileName(rotation);

  auto collect_at = [&](std::chrono::system_clock::time_point when, const char* text) {
    spdlog::details::log_msg message(spdlog::source_loc{}, "both", spdlog::level::info, text);
    // The message time, not the wall clock, decides which day file receives the line.
    message.time = when;
    sink->log(message);
  };
  collect_at(rotation - std::chrono::minutes(1), "at 02:29");
  collect_at(rotation + std::chrono::minutes(1), "at 02:31");
  sink->flush();

  // Before 02:30 the next rotation falls on today, so both names match and the split cannot be
  // observed. The lines are still logged first.
  if (opened == rotated) GTEST_SKIP() << "run between midnight and 02:30: both days share one name";
  EXPECT_NE(ReadFile(opened).find("at 02:29"), std::string::npos);
  EXPECT_EQ(ReadFile(opened).find("at 02:31"), std::string::npos);
  EXPECT_NE(ReadFile(rotated).find("at 02:31"), std::string::npos);
  EXPECT_EQ(ReadFile(rotated).find("at 02:29"), std::string::npos);
}

TEST(ClientLogger, WithoutALogsFolderOnlyTheConsoleRemains) {
  TempDirectory dir;
  // A plain file named logs stops the logs folder from being created.
  test_support::WriteFile(dir.File("logs"), "a file where the folder should be");
  auto logger = MakeClientLogger(dir.path());
  ASSERT_EQ(logger->sinks().size(), 1u);
  EXPECT_FALSE(std::dynamic_pointer_cast<util::ConsoleAndFileSink>(logger->sinks()[0])->file());
  // Logging must still succeed with console output only.
  logger->error("still works");
}

// The process-wide set-up runs in a fresh process each time (its first use is the test).
class ClientLoggerProcess : public testing::Test {
 protected:
  // With the threadsafe style, the child re-executes the test binary, so process-wide state starts
  // empty.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ClientLoggerProcess, FirstUseCreatesLogsInTheCurrentFolderAndRegistersBoth) {
  TempDirectory dir;
  // The child checks several things: that a second call returns the same logger, that the logger
  // is named both and registered in spdlog's registry at info level, and that the warning is
  // already in today's file.
  EXPECT_EXIT(
      {
        test_support::ScopedCurrentDirectory cwd(dir.path());
        auto logger = GetClientLogger();
        KLOG_WARN("first line");
        bool ok = logger && logger == GetClientLogger() && logger->name() == "both" &&
                  spdlog::get("both") == logger && logger->level() == spdlog::level::info &&
                  ReadFile("logs/" + DayFileName(std::chrono::system_clock::now())).find("first line") !=
                      std::string::npos;
        std::exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// A logger already registered as both is returned as is, and the registry still holds both names
// at exit. If either name is missing, the exit code is 3.
TEST_F(ClientLoggerProcess, SharesAnotherModulesLoggerAndLeavesTheRegistryAlone) {
  TempDirectory dir;
  EXPECT_EXIT(
      {
        test_support::ScopedCurrentDirectory cwd(dir.path());
        // What the messaging library does before the client's first log line.
        auto library_logger = std::make_shared<spdlog::logger>("both", std::make_shared<spdlog::sinks::ostream_sink_mt>(std::cerr));
        spdlog::register_logger(library_logger);
        spdlog::register_logger(
            std::make_shared<spdlog::logger>("other", std::make_shared<spdlog::sinks::ostream_sink_mt>(std::cerr)));
        // Runs after this module's logger holder is gone (registered before it).
        std::atexit([] { std::_Exit(spdlog::get("both") && spdlog::get("other") ? 0 : 3); });
        bool shared = GetClientLogger() == library_logger;
        std::exit(shared ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// The same blocked-folder case, reached through the process-wide logger and the current directory.
TEST_F(ClientLoggerProcess, LogsBlockedByAFileStillLeaveAWorkingLogger) {
  TempDirectory dir;
  test_support::WriteFile(dir.File("logs"), "x");
  EXPECT_EXIT(
      {
        test_support::ScopedCurrentDirectory cwd(dir.path());
        KLOG_ERROR("console only {}", 1);
        auto sink = std::dynamic_pointer_cast<util::ConsoleAndFileSink>(GetClientLogger()->sinks()[0]);
        std::exit(sink && !sink->file() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// Lines are written on the logger's own thread: two threads log many lines and the
// process ends with no flush of its own; every line is in the file, each thread's in the
// order it logged them.
TEST_F(ClientLoggerProcess, LinesLoggedUpToExitAreAllWrittenInOrder) {
  TempDirectory dir;
  constexpr int kLines = 20000;
  // The death test's child runs this test again from the start: it finds the parent's
  // folder here.
  if (!std::getenv("LOGGER_EXIT_TEST_DIR")) ::setenv("LOGGER_EXIT_TEST_DIR", dir.path().c_str(), 1);
  // The parent sets the variable. The re-executed child inherits it, so it writes into the
  // parent's folder, which the parent reads after the child ends.
  const std::string folder = std::getenv("LOGGER_EXIT_TEST_DIR");
  EXPECT_EXIT(
      {
        test_support::ScopedCurrentDirectory cwd(folder);
        auto log_lines = [](char who) {
          // Two threads each log 20000 lines tagged a or b with a running index.
          for (int i = 0; i < kLines; ++i) KLOG_INFO("line {}{}", who, i);
        };
        std::thread other(log_lines, 'b');
        log_lines('a');
        other.join();
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
  ::unsetenv("LOGGER_EXIT_TEST_DIR");
  // The parent reads the file only after the child has exited.
  const std::string contents = ReadFile(folder + "/logs/" + DayFileName(std::chrono::system_clock::now()));
  for (char who : {'a', 'b'}) {
    SCOPED_TRACE(std::string(1, who));
    int next = 0;
    const std::string mark = std::string(",line ") + who;
    // This walks every ",line a" (or b) mark. The indices found must run 0, 1, 2, … with no gap or
    // swap.
    for (size_t at = contents.find(mark); at != std::string::npos; at = contents.find(mark, at + 1)) {
      // atoi reads the digits after the mark, so ",line a17" gives 17.
      const int n = std::atoi(contents.c_str() + at + mark.size());
      if (n != next) {
        ADD_FAILURE() << "expected line " << next << ", found " << n;
        break;
      }
      ++next;
    }
    // Reaching kLines shows that every line of that thread was written.
    EXPECT_EQ(next, kLines);
  }
}

}  // namespace
