#include "platform/processes.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "platform/paths.h"
#include "platform/program_launcher.h"
#include "support/temp_directory.h"
#include "support/wait.h"

namespace {

bool Contains(const std::vector<pid_t>& pids, pid_t pid) { return std::find(pids.begin(), pids.end(), pid) != pids.end(); }

TEST(Processes, FindsThisProcessByProgramName) {
  EXPECT_TRUE(Contains(platform::FindProcessesByProgram("platform_tests"), getpid()));
  EXPECT_FALSE(Contains(platform::FindProcessesByProgram("platform_test"), getpid()));
  EXPECT_TRUE(platform::IsProcessOfProgram(getpid(), "platform_tests"));
  EXPECT_FALSE(platform::IsProcessOfProgram(getpid(), "kelvora"));
  EXPECT_EQ(platform::ProcessExecutablePath(getpid()), platform::ExecutableDirectory() + "platform_tests");
  EXPECT_EQ(platform::ProcessOwner(getpid()), getuid());
}

TEST(Processes, UnknownPidsAndZombiesAreNotRunning) {
  for (pid_t pid : {pid_t{0}, pid_t{-1}, pid_t{0x7ffffff0}}) {
    EXPECT_FALSE(platform::ProcessExecutablePath(pid).has_value()) << pid;
    EXPECT_FALSE(platform::ProcessOwner(pid).has_value()) << pid;
    EXPECT_FALSE(platform::TerminateProcess(pid)) << pid;
  }
  pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_TRUE(test_support::WaitUntil([&] { return !platform::IsProcessOfProgram(child, "platform_tests"); }));
  EXPECT_FALSE(Contains(platform::FindProcessesByProgram("platform_tests"), child));
  waitpid(child, nullptr, 0);
}

TEST(Processes, TerminateEndsTheProcess) {
  pid_t child = fork();
  if (child == 0) {
    pause();
    _exit(0);
  }
  ASSERT_TRUE(platform::IsProcessOfProgram(child, "platform_tests"));
  ASSERT_TRUE(platform::TerminateProcess(child));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));
}

TEST(Processes, AProgramWhoseFileWasReplacedKeepsItsName) {
  test_support::TempDirectory dir;
  std::string program = dir.File("kvsleeper");
  std::filesystem::copy_file("/bin/sleep", program);
  std::optional<pid_t> pid = platform::StartProgram(program, std::string("30"));
  ASSERT_TRUE(pid.has_value());
  ASSERT_TRUE(test_support::WaitUntil([&] { return platform::IsProcessOfProgram(*pid, "kvsleeper"); }));
  std::filesystem::remove(program);  // as an update does with a running program
  EXPECT_TRUE(Contains(platform::FindProcessesByProgram("kvsleeper"), *pid));
  EXPECT_EQ(platform::ProcessExecutablePath(*pid), program);
  EXPECT_TRUE(platform::TerminateProcess(*pid));
  EXPECT_TRUE(test_support::WaitUntil([&] { return platform::FindProcessesByProgram("kvsleeper").empty(); }));
}

}  // namespace
