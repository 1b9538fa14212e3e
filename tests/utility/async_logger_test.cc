#include "publib/common/utility/async_logger.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "publib/common/utility/client_logger.h"
#include "publib/common/utility/console_and_file_sink.h"
#include "support/temp_directory.h"
#include "support/wait.h"

namespace {

using test_support::ReadFile;
using test_support::TempDirectory;

std::string TodaysFile(const std::string& dir) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char name[32];
  std::strftime(name, sizeof name, "log_%Y-%m-%d.log", &local);
  return dir + "/logs/" + name;
}

// The text after the prefix of each line of the file, in order.
std::vector<std::string> Messages(const std::string& contents) {
  std::vector<std::string> messages;
  std::istringstream lines(contents);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t comma = line.find(">,");
    messages.push_back(comma == std::string::npos ? line : line.substr(comma + 2));
  }
  return messages;
}

// The ids of this process's log writer threads.
std::set<std::string> WriterThreads() {
  std::set<std::string> writers;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    if (name == "log writer") writers.insert(task.path().filename().string());
  }
  return writers;
}

// How often a thread of this process has gone to sleep so far.
long SleepsOf(const std::string& tid) {
  std::ifstream status("/proc/self/task/" + tid + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(line.find(':') + 1));
  }
  return -1;
}

enum Colour { kRed = 3 };
struct Streamed {
  int value;
};

}  // namespace

template <>
struct fmt::formatter<Streamed> : fmt::formatter<std::string_view> {
  template <typename Context>
  auto format(const Streamed& s, Context& context) const {
    return fmt::format_to(context.out(), "streamed {}", s.value);
  }
};

namespace {

class AsyncLoggerTest : public testing::Test {
 protected:
  void SetUp() override {
    logger_ = MakeClientLogger(dir_.path());
    async_ = dynamic_cast<util::AsyncLogger*>(logger_.get());
    ASSERT_NE(async_, nullptr);
  }
  std::vector<std::string> Written() {
    logger_->flush();
    return Messages(ReadFile(TodaysFile(dir_.path())));
  }

  TempDirectory dir_;
  std::shared_ptr<spdlog::logger> logger_;
  util::AsyncLogger* async_ = nullptr;
};

#define SITE(format) []() -> const util::LogSite& {                                    \
  static const util::LogSite site{{__FILE__, __LINE__, SPDLOG_FUNCTION}, format}; \
  return site;                                                                    \
}()

// Arguments copied at the call and formatted by the writer read as fmt would have
// formatted them at the call, format specifications included.
TEST_F(AsyncLoggerTest, DeferredLinesReadAsIfFormattedAtTheCall) {
  const char* null_text = nullptr;
  std::string changing = "before";
  const std::string_view view("a view");
  const int value = 42;
  const void* pointer = &value;
  async_->LogDeferred(SITE("ints {} {} {} {}"), spdlog::level::info, -7, 4000000000u, uint16_t{790},
                      int64_t{-9000000000});
  async_->LogDeferred(SITE("others {} {} {:.2f} {}"), spdlog::level::info, true, 'x', 3.14159, kRed);
  async_->LogDeferred(SITE("texts {}|{}|{}|{}|{}"), spdlog::level::info, "literal", changing, view, null_text,
                      std::string());
  async_->LogDeferred(SITE("specs [{:>6}] [{:x}] [{:<4}]"), spdlog::level::info, "ab", 255, 'z');
  async_->LogDeferred(SITE("pointer {}"), spdlog::level::info, fmt::ptr(pointer));
  async_->LogDeferred(SITE("formatter of its own: {}"), spdlog::level::info, Streamed{5});
  async_->LogDeferred(SITE("no arguments"), spdlog::level::info);
  changing.assign("after, and much longer than the text that was logged");

  const std::vector<std::string> expected = {
      "ints -7 4000000000 790 -9000000000",
      "others true x 3.14 3",
      "texts literal|before|a view|(null)|",
      fmt::format("specs [{:>6}] [{:x}] [{:<4}]", "ab", 255, 'z'),
      fmt::format("pointer {}", fmt::ptr(pointer)),
      "formatter of its own: streamed 5",
      "no arguments",
  };
  EXPECT_EQ(Written(), expected);
}

// A format that does not fit its arguments costs that line its text, not the logger.
TEST_F(AsyncLoggerTest, AFormatThatDoesNotFitItsArgumentsIsWrittenAsAnError) {
  async_->LogDeferred(SITE("two {} {}"), spdlog::level::info, 1);
  async_->LogDeferred(SITE("after {}"), spdlog::level::info, 2);
  const std::vector<std::string> written = Written();
  ASSERT_EQ(written.size(), 2u);
  EXPECT_NE(written[0].find("[log format error"), std::string::npos) << written[0];
  EXPECT_NE(written[0].find("two {} {}"), std::string::npos) << written[0];
  EXPECT_EQ(written[1], "after 2");
}

// Deferred and ordinary lines from two threads, lines larger than a queue chunk among
// them: every line whole, each thread's in the order it logged them, the levels kept.
TEST_F(AsyncLoggerTest, DeferredAndOrdinaryLinesKeepTheirOrderAndSize) {
  const std::string big(3 << 20, 'b');
  auto log_lines = [&](char who) {
    for (int i = 0; i < 3000; ++i) {
      if (i % 2) {
        async_->LogDeferred(SITE("{}{} deferred"), spdlog::level::info, who, i);
      } else {
        logger_->info("{}{} ordinary", who, i);
      }
      if (i == 1500) async_->LogDeferred(SITE("{}{} {}"), spdlog::level::info, who, i, big);
    }
  };
  std::thread other(log_lines, 'q');
  log_lines('p');
  other.join();
  const std::vector<std::string> written = Written();
  for (char who : {'p', 'q'}) {
    SCOPED_TRACE(std::string(1, who));
    int next = 0;
    for (const std::string& line : written) {
      if (line.empty() || line[0] != who) continue;
      const int n = std::atoi(line.c_str() + 1);
      if (n == 1500 && line.size() > big.size()) {
        EXPECT_EQ(line, std::string(1, who) + "1500 " + big);
        continue;
      }
      ASSERT_EQ(n, next) << line;
      EXPECT_EQ(line, fmt::format("{}{} {}", who, n, n % 2 ? "deferred" : "ordinary"));
      ++next;
    }
    EXPECT_EQ(next, 3000);
  }
}

// A deferred warning is in the file when the call returns; a line below the logger's
// level costs nothing and is not written.
TEST_F(AsyncLoggerTest, DeferredWarningsAreWrittenAtOnceAndLowerLevelsSkipped) {
  async_->LogDeferred(SITE("debug {}"), spdlog::level::debug, 1);
  async_->LogDeferred(SITE("info {}"), spdlog::level::info, 2);
  async_->LogDeferred(SITE("warn {}"), spdlog::level::warn, 3);
  const std::string contents = ReadFile(TodaysFile(dir_.path()));
  EXPECT_EQ(Messages(contents), (std::vector<std::string>{"info 2", "warn 3"}));
  EXPECT_NE(contents.find(" [warning] "), std::string::npos);
}

// An info line reaches the file within the flush interval with nothing asking for a
// flush; then the writer sleeps until the next line instead of polling.
TEST(AsyncLoggerIdle, LinesAreFlushedInTimeAndAnIdleWriterSleeps) {
  TempDirectory dir;
  const std::set<std::string> before = WriterThreads();
  std::shared_ptr<spdlog::logger> logger = MakeClientLogger(dir.path(), std::chrono::milliseconds(200));
  std::string writer;  // named by the thread itself once it runs
  ASSERT_TRUE(test_support::WaitUntil([&] {
    for (const std::string& tid : WriterThreads()) {
      if (!before.count(tid)) writer = tid;
    }
    return !writer.empty();
  }));

  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    const std::string text = "quiet line " + std::to_string(round);
    logger->info(text);
    EXPECT_TRUE(test_support::WaitUntil(
        [&] { return ReadFile(TodaysFile(dir.path())).find(text) != std::string::npos; }, std::chrono::seconds(10)))
        << "the line was not flushed";
    // Past the flush it has nothing to do: it must not wake (a polling writer wakes
    // every few dozen milliseconds).
    ASSERT_TRUE(test_support::WaitUntil([&] { return SleepsOf(writer) > 0; }, std::chrono::seconds(5)));
    const long settled = SleepsOf(writer);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_LE(SleepsOf(writer), settled + 1) << "the idle writer keeps waking";
  }
  logger->info("last words");
  logger.reset();  // the writer writes and flushes what is left, then ends
  EXPECT_NE(ReadFile(TodaysFile(dir.path())).find("last words"), std::string::npos);
}

// A busy writer: lines logged steadily while the console takes longer to write a batch
// than the program takes to log the next line (a slow terminal), so the writer finds a
// line waiting every time it comes back for more. Still every line is in the file within
// the flush interval (plus slack for a busy machine). The lines are few and short, so no
// file buffer filling up writes them out on its own.
TEST(AsyncLoggerBusy, EveryLineIsOnDiskWithinTheFlushInterval) {
  using Clock = std::chrono::steady_clock;
  using std::chrono::milliseconds;
  constexpr milliseconds kInterval{400};
  constexpr milliseconds kSlack{1500};
  constexpr milliseconds kPace{50};
  constexpr milliseconds kConsoleWrite{120};
  constexpr int kLines = 50;
  TempDirectory dir;
  std::shared_ptr<spdlog::logger> logger = MakeClientLogger(dir.path(), kInterval);
  auto* async = dynamic_cast<util::AsyncLogger*>(logger.get());
  ASSERT_NE(async, nullptr);
  auto sink = std::dynamic_pointer_cast<util::ConsoleAndFileSink>(logger->sinks().at(0));
  ASSERT_NE(sink, nullptr);
  async->SetAfterWrite([sink, kConsoleWrite] {
    std::this_thread::sleep_for(kConsoleWrite);
    sink->Drain();
  });
  const std::string file = TodaysFile(dir.path());

  std::vector<Clock::time_point> logged;
  size_t seen = 0;  // lines found in the file, which holds them in order
  Clock::duration worst{};
  int worst_line = -1;
  const auto look = [&] {
    const std::string text = ReadFile(file);
    while (seen < logged.size() && text.find(",steady " + std::to_string(seen) + "\r\n") != std::string::npos) {
      const Clock::duration took = Clock::now() - logged[seen];
      if (took > worst) {
        worst = took;
        worst_line = static_cast<int>(seen);
      }
      ++seen;
    }
  };
  Clock::time_point next = Clock::now();
  for (int i = 0; i < kLines; ++i) {
    logged.push_back(Clock::now());
    logger->info("steady {}", i);
    next += kPace;
    while (Clock::now() < next) {
      look();
      std::this_thread::sleep_for(milliseconds(5));
    }
  }
  ASSERT_TRUE(test_support::WaitUntil([&] {
    look();
    return seen == logged.size();
  })) << "lines never reached the file";
  EXPECT_LE(std::chrono::duration_cast<milliseconds>(worst).count(), (kInterval + kSlack).count())
      << "ms for line " << worst_line << " to reach the file";
}

}  // namespace
