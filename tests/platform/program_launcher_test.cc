#include "platform/program_launcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/paths.h"
#include "platform/processes.h"
#include "support/temp_directory.h"
#include "support/wait.h"

extern char** environ;

namespace {

using test_support::TempDirectory;

bool Ended(pid_t pid) { return kill(pid, 0) != 0; }

// Starts `arguments` (the program's path first) as a child of the test; its pid, or -1.
pid_t StartWithArguments(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  return ::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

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
// holds its output open or has left its process group. A machine too busy to let the
// program start both before the limit gets a run with a longer one.
TEST(ProgramRun, AProgramStillRunningAtTheLimitIsKilledWithItsChildren) {
  TempDirectory dir;
  platform::ProgramRun run;
  pid_t inGroup = 0;
  pid_t leftGroup = 0;
  const auto named = [&] {
    std::istringstream pids(run.output);
    return static_cast<bool>(pids >> inGroup >> leftGroup);
  };
  for (auto limit = std::chrono::milliseconds(500); limit < test_support::kStateDeadline && !named(); limit *= 2) {
    run = platform::RunProgramToEnd({"/bin/sh", "-c", "sleep 600 & echo $!; setsid sleep 600 & echo $!; wait"},
                                    dir.path(), limit);
    EXPECT_TRUE(run.timedOut);
    EXPECT_FALSE(run.Succeeded());
  }
  ASSERT_TRUE(named()) << run.output;
  // Nothing of the run is left once it has returned.
  EXPECT_FALSE(platform::IsProcessOfProgram(inGroup, "sleep"));
  EXPECT_FALSE(platform::IsProcessOfProgram(leftGroup, "sleep"));
}

// What a program leaves running, in the shapes a program can give it: each row's script
// runs in the run's folder, and every process it leaves appends its pid to "pids".
struct LeftRunning {
  const char* name;
  const char* script;
  int processes;
  bool leavesGroup;  // they are in a process group other than the program's
};

const LeftRunning kLeftRunning[] = {
    {"a child in its group", "sleep 600 & echo $! >> pids", 1, false},
    {"a child in a process group of its own",
     "/usr/bin/python3 -c 'import os; os.setpgid(0, 0); os.execvp(\"sleep\", [\"sleep\", \"600\"])' & echo $! >> pids",
     1, true},
    {"a child in a session of its own", "setsid sleep 600 & echo $! >> pids", 1, true},
    {"an orphan in a session of its own", "setsid sh -c 'sleep 600 & echo $! >> pids'", 1, true},
    {"a child in a session of its own with a child of its own",
     "setsid sh -c 'sleep 600 & echo $! >> pids; echo $$ >> pids; exec sleep 600' &", 2, true},
};

// The program: it leaves `row`'s processes running, names them and itself ("pids", its
// own pid last) and its parent ("watcher"), then ends with code 0 once "go" appears.
std::vector<std::string> LeavingProgram(const LeftRunning& row) {
  const std::string all = std::to_string(row.processes);
  return {"/bin/sh", "-c",
          std::string(row.script) + "\nuntil [ \"$(wc -l < pids)\" -ge " + all +
              " ]; do sleep 0.01; done\necho $PPID > watcher; echo $$ >> pids\n"
              "until [ -e go ]; do sleep 0.01; done\nexit 0"};
}

// The processes of a run of LeavingProgram once it has named them all, each with its
// program file: the program, what it left running (each of them `sleep`, in a group of
// its own where the row says so), and the watcher. Empty when they did not come up.
std::map<pid_t, std::string> RunningProcesses(const TempDirectory& dir, const LeftRunning& row) {
  std::vector<pid_t> pids;
  const bool named = test_support::WaitUntil([&] {
    std::istringstream lines(test_support::ReadFile(dir.File("pids")));
    pids.clear();
    for (pid_t pid = 0; lines >> pid;) pids.push_back(pid);
    return static_cast<int>(pids.size()) == row.processes + 1 && platform::FileExists(dir.File("watcher"));
  });
  EXPECT_TRUE(named) << "the program did not name its processes";
  if (!named) return {};
  const pid_t program = pids.back();
  for (const pid_t pid : pids) {
    if (pid == program) continue;
    EXPECT_TRUE(test_support::WaitUntil([&] { return platform::IsProcessOfProgram(pid, "sleep"); }));
    EXPECT_EQ(::getpgid(pid) != program, row.leavesGroup);
  }
  pids.push_back(std::atoi(test_support::ReadFile(dir.File("watcher")).c_str()));
  std::map<pid_t, std::string> running;
  for (const pid_t pid : pids) {
    running[pid] = platform::ProcessExecutablePath(pid).value_or("");
    EXPECT_FALSE(running[pid].empty()) << pid << " is not running";
  }
  return running;
}

// Whether each process has ended (a new process with the same pid runs another program).
bool AllEnded(const std::map<pid_t, std::string>& processes) {
  for (const auto& [pid, file] : processes) {
    if (platform::ProcessExecutablePath(pid) == file) return false;
  }
  return true;
}

// A program that ends leaves nothing running: whatever it started, in its group or not,
// ends with it, and so does the watcher, before the run returns.
TEST(ProgramRun, NothingAProgramStartedOutlivesItsEnd) {
  for (const LeftRunning& row : kLeftRunning) {
    SCOPED_TRACE(row.name);
    TempDirectory dir;
    platform::ProgramRun run;
    std::thread waiting([&] { run = platform::RunProgramToEnd(LeavingProgram(row), dir.path(), test_support::kStateDeadline); });
    const auto running = RunningProcesses(dir, row);
    test_support::WriteFile(dir.File("go"), "");
    waiting.join();
    EXPECT_TRUE(run.Succeeded()) << run.output;
    EXPECT_FALSE(running.empty());
    EXPECT_TRUE(AllEnded(running));
  }
}

// The process that waits for a run killed (an updater killed during a package's check):
// the run's program and everything it started end with it.
TEST(ProgramRun, NothingARunStartedOutlivesTheProcessThatWaitsForIt) {
  for (const LeftRunning& row : kLeftRunning) {
    SCOPED_TRACE(row.name);
    TempDirectory dir;
    std::vector<std::string> helper = {PLATFORM_RUN_HELPER, dir.path()};
    for (const std::string& argument : LeavingProgram(row)) helper.push_back(argument);
    const pid_t caller = StartWithArguments(helper);
    ASSERT_GT(caller, 0);
    const auto running = RunningProcesses(dir, row);
    ::kill(caller, SIGKILL);
    ::waitpid(caller, nullptr, 0);
    EXPECT_FALSE(running.empty());
    EXPECT_TRUE(test_support::WaitUntil([&] { return AllEnded(running); })) << "a process of the run outlived its caller";
    for (const auto& [pid, file] : running) {
      if (platform::ProcessExecutablePath(pid) == file) ::kill(pid, SIGKILL);
    }
  }
}

// A caller that ignores SIGCHLD (so its own waits for children find none) still learns
// how the program ended: the watcher waits for it.
TEST(ProgramRun, ACallerThatIgnoresChildEndsLearnsHowTheProgramEnded) {
  TempDirectory dir;
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGCHLD, &ignore, &previous), 0);
  const platform::ProgramRun failed = platform::RunProgramToEnd({"/bin/sh", "-c", "exit 3"}, dir.path(), test_support::kStateDeadline);
  const platform::ProgramRun passed = platform::RunProgramToEnd({"/bin/true"}, dir.path(), test_support::kStateDeadline);
  sigaction(SIGCHLD, &previous, nullptr);
  EXPECT_TRUE(failed.ended && WIFEXITED(failed.status) && WEXITSTATUS(failed.status) == 3);
  EXPECT_FALSE(failed.Succeeded());
  EXPECT_TRUE(passed.Succeeded());
}

// A run whose end cannot be waited for is no success, whatever the program did: its
// watcher killed, the program dies with it, what it started in its group is killed,
// and nobody saw how it ended.
TEST(ProgramRun, AnEndThatCannotBeWaitedForIsNoSuccess) {
  const LeftRunning& row = kLeftRunning[0];
  TempDirectory dir;
  platform::ProgramRun run;
  std::thread waiting([&] { run = platform::RunProgramToEnd(LeavingProgram(row), dir.path(), test_support::kStateDeadline); });
  const auto running = RunningProcesses(dir, row);
  const pid_t watcher = std::atoi(test_support::ReadFile(dir.File("watcher")).c_str());
  ASSERT_GT(watcher, 0);
  ::kill(watcher, SIGKILL);
  waiting.join();
  EXPECT_TRUE(run.started);
  EXPECT_FALSE(run.ended);
  EXPECT_FALSE(run.Succeeded());
  EXPECT_TRUE(test_support::WaitUntil([&] { return AllEnded(running); }));
}

}  // namespace
