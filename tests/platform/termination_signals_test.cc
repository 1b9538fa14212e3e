// SIGTERM and SIGINT take the UI loop's road when the loop answers, and end the process
// by a last road of their own when it does not: a helper program watches the signals as
// the client does and then answers, gets stuck or hangs on its way out.
#include "platform/termination_signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/wait.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Short, so the rows run quickly; a loaded machine only makes the end come later.
constexpr std::chrono::milliseconds kEndAfter = 400ms;

// The helper program with its standard output on a pipe.
class Helper {
 public:
  explicit Helper(const std::string& way) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    output_ = ends[0];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    const std::string end_after = std::to_string(kEndAfter.count());
    std::vector<char*> argv = {const_cast<char*>(PLATFORM_SIGNAL_WATCH_HELPER), const_cast<char*>(way.c_str()),
                               const_cast<char*>(end_after.c_str()), nullptr};
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
  }
  ~Helper() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0) ::close(output_);
  }
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;

  pid_t pid() const { return pid_; }

  // Waits until the helper has written `line`.
  bool WaitForLine(const std::string& line) {
    const auto deadline = Clock::now() + test_support::kStateDeadline;
    while (text_.find(line + "\n") == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left <= 0ms) return false;
      pollfd ready = {output_, POLLIN, 0};
      if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[256];
      const ssize_t count = ::read(output_, chunk, sizeof chunk);
      if (count <= 0) return false;
      text_.append(chunk, static_cast<size_t>(count));
    }
    return true;
  }
  bool Wrote(const std::string& line) {
    char chunk[256];
    ssize_t count = 0;
    while ((count = ::read(output_, chunk, sizeof chunk)) > 0) text_.append(chunk, static_cast<size_t>(count));
    return text_.find(line + "\n") != std::string::npos;
  }

  // The wait status once the helper has ended.
  std::optional<int> WaitForEnd() {
    test_support::WaitUntil([this] {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
      return status_.has_value();
    });
    return status_;
  }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  std::string text_;
  std::optional<int> status_;
};

struct Row {
  const char* way;
  int signal;
  // Whether the UI loop's callback ran.
  bool loop_answers;
  // The end: exit code 0, or the signal as a program that does not handle it ends.
  bool exits_normally;
  // Whether the process had at least kEndAfter between the signal and its end.
  bool given_its_time;
};

TEST(TerminationSignals, EndTheProcessThroughTheLoopOrByTheLastRoadWhenTheLoopDoesNotEndIt) {
  const Row rows[] = {
      {"answering", SIGTERM, true, true, false},
      {"answering", SIGINT, true, true, false},
      // The loop never sees the signal.
      {"stuck", SIGTERM, false, false, true},
      {"stuck", SIGINT, false, false, true},
      // The loop took it, but its road to the end never returns.
      {"road-hangs", SIGTERM, true, false, true},
      // The watch is gone, and the process hangs on its way out (a static destructor).
      {"hangs-later", SIGTERM, true, false, true},
      // Without a watch the signal is what it was before: it ends the process at once.
      {"watch-gone", SIGTERM, false, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.way) + " " + strsignal(row.signal));
    Helper helper(row.way);
    ASSERT_GT(helper.pid(), 0);
    ASSERT_TRUE(helper.WaitForLine("watching"));
    const auto sent = Clock::now();
    ASSERT_EQ(::kill(helper.pid(), row.signal), 0);
    const std::optional<int> status = helper.WaitForEnd();
    const auto took = Clock::now() - sent;
    ASSERT_TRUE(status.has_value()) << "still running";
    EXPECT_EQ(helper.Wrote("signal " + std::to_string(row.signal)), row.loop_answers);
    if (row.exits_normally) {
      EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
    } else {
      EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == row.signal) << "status " << *status;
    }
    if (row.given_its_time) {
      EXPECT_GE(took, kEndAfter);
    }
  }
}

}  // namespace
