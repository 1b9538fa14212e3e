#include "platform/program_launcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/paths.h"
#include "platform/processes.h"
#include "support/temp_directory.h"
#include "support/wait.h"

namespace {

using test_support::TempDirectory;

bool Ended(pid_t pid) { return kill(pid, 0) != 0; }

TEST(ProgramLauncher, PassesTheParameterAsOneArgumentInTheCurrentFolder) {
  TempDirectory dir;
  test_support::ScopedCurrentDirectory cwd(dir.path());
  const std::string parameter = "{\"desc\": \"a b\"; touch injected $(id) 'q'}";
  std::optional<pid_t> pid = platform::StartProgram("/usr/bin/touch", parameter);
  ASSERT_TRUE(pid.has_value());
  ASSERT_TRUE(test_support::WaitUntil([&] { return Ended(*pid); }));
  EXPECT_TRUE(platform::FileExists(dir.File(parameter)));
  EXPECT_FALSE(platform::FileExists(dir.File("injected")));
}

TEST(ProgramLauncher, ReportsAProgramThatCannotStart) {
  TempDirectory dir;
  test_support::WriteFile(dir.File("not-executable"), "#!/bin/sh\n");
  EXPECT_FALSE(platform::StartProgram(dir.File("missing"), std::nullopt).has_value());
  EXPECT_FALSE(platform::StartProgram(dir.File("not-executable"), std::nullopt).has_value());
  EXPECT_FALSE(platform::StartProgram("", std::nullopt).has_value());
}

TEST(ProgramLauncher, ChildGetsNoInheritedDescriptors) {
  TempDirectory dir;
  // The child's standard output goes to a file; a descriptor that lacks close-on-exec
  // must still not reach it.
  int output = open(dir.File("fds").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(output, 0);
  int saved_stdout = dup(STDOUT_FILENO);
  ASSERT_EQ(dup2(output, STDOUT_FILENO), STDOUT_FILENO);
  ASSERT_EQ(dup2(output, 100), 100);
  std::optional<pid_t> pid = platform::StartProgram("/bin/ls", std::string("/proc/self/fd"));
  dup2(saved_stdout, STDOUT_FILENO);
  close(saved_stdout);
  close(100);
  close(output);
  ASSERT_TRUE(pid.has_value());
  ASSERT_TRUE(test_support::WaitUntil([&] { return Ended(*pid); }));
  std::string listing = "\n" + test_support::ReadFile(dir.File("fds"));
  EXPECT_NE(listing.find("\n1\n"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("\n100\n"), std::string::npos) << listing;
}

TEST(ProgramRun, CollectsTheOutputInItsFolderWithTheExtraEnvironment) {
  TempDirectory dir;
  const platform::ProgramRun run =
      platform::RunProgramToEnd({"/bin/sh", "-c", "pwd; echo \"$EXTRA\"; echo to-stderr >&2; exit 3"}, dir.path(),
                                test_support::kStateDeadline, {"EXTRA=given"});
  ASSERT_TRUE(run.started);
  EXPECT_FALSE(run.timedOut);
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 3);
  EXPECT_FALSE(run.Succeeded());
  EXPECT_EQ(run.output, dir.path() + "\ngiven\nto-stderr\n");
  EXPECT_TRUE(platform::RunProgramToEnd({"/bin/true"}, dir.path(), test_support::kStateDeadline).Succeeded());
  EXPECT_FALSE(platform::RunProgramToEnd({dir.File("missing")}, dir.path(), test_support::kStateDeadline).started);
}

// At the limit the program is killed with what it started, even when what it started
// holds its output open.
TEST(ProgramRun, AProgramStillRunningAtTheLimitIsKilledWithItsChildren) {
  TempDirectory dir;
  const platform::ProgramRun run =
      platform::RunProgramToEnd({"/bin/sh", "-c", "sleep 600 & echo $!; wait"}, dir.path(), std::chrono::milliseconds(300));
  EXPECT_TRUE(run.timedOut);
  EXPECT_FALSE(run.Succeeded());
  const pid_t child = static_cast<pid_t>(std::atol(run.output.c_str()));
  ASSERT_GT(child, 0) << run.output;
  EXPECT_TRUE(test_support::WaitUntil([&] { return !platform::IsProcessOfProgram(child, "sleep"); }));
}

// A run whose end cannot be waited for is no success, whatever the program did: with
// SIGCHLD ignored the kernel reaps the child itself and waitpid finds none.
TEST(ProgramRun, AnEndThatCannotBeWaitedForIsNoSuccess) {
  TempDirectory dir;
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGCHLD, &ignore, &previous), 0);
  const platform::ProgramRun run = platform::RunProgramToEnd({"/bin/true"}, dir.path(), test_support::kStateDeadline);
  sigaction(SIGCHLD, &previous, nullptr);
  EXPECT_TRUE(run.started);
  EXPECT_FALSE(run.ended);
  EXPECT_FALSE(run.Succeeded());
}

}  // namespace
