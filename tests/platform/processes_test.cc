#include "platform/processes.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "platform/cpu_time_alarms.h"
#include "platform/holder_lock.h"
#include "platform/paths.h"
#include "platform/process_reader.h"
#include "platform/process_stat.h"
#include "platform/program_launcher.h"
#include "platform/unique_fd.h"
#include "support/ending_lock_holder.h"
#include "support/forked_child.h"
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

// The main thread of a process may end before its other threads (a killed process on a busy
// machine): until they have, the process still holds its files and the locks on them, and
// has not ended.
TEST(Processes, AProcessHasEndedOnlyOnceAllOfItsThreadsHave) {
  EXPECT_EQ(platform::ProcessLifeOf(getpid()), platform::ProcessLife::kRuns);
  EXPECT_EQ(platform::ProcessLifeOf(0x7ffffff0), platform::ProcessLife::kEnded);
  test_support::TempDirectory dir;
  const std::string lock = dir.File("held.lock");
  const auto held = [&] {
    platform::UniqueFd fd(::open(lock.c_str(), O_RDWR));
    return fd && !platform::LockFile(fd.get(), LOCK_EX | LOCK_NB);
  };
  test_support::EndingLockHolder holder(lock);
  ASSERT_TRUE(holder.WaitUntilEnding());
  platform::ProcessStat stat;
  ASSERT_TRUE(platform::ReadProcessStat(holder.pid(), &stat));
  EXPECT_EQ(stat.state, 'Z') << "its main thread has ended";
  EXPECT_TRUE(held()) << "the thread left holds the lock";
  holder.Release();
  EXPECT_TRUE(test_support::WaitUntil(
      [&] { return platform::ProcessLifeOf(holder.pid()) == platform::ProcessLife::kEnded; }));
  EXPECT_FALSE(held());
  EXPECT_TRUE(platform::ReadProcessStat(holder.pid(), &stat)) << "a zombie, not reaped yet";
}

TEST(ProcessStat, ReadsTheFieldsAfterAnyCommandName) {
  // pid (comm) state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime
  // cutime cstime priority nice threads itrealvalue starttime ...
  const std::string rest = " S 42 1 1 0 -1 4194304 10 0 0 0 7 5 0 0 20 0 3 0 987654 1000 200";
  struct Row {
    std::string text;
    bool whole;
  } rows[] = {
      {"1234 (plain)" + rest, true},
      {"1234 (a) b (c) d)" + rest, true},       // parentheses and blanks of its own
      {"1234 ( ) ) )" + rest, true},
      {"1234 (WebKitWebProces)" + rest + "\n", true},
      {"1234 (cut)" + rest.substr(0, 30), false},  // ends before the start time
      {"1234 (no state)", false},
      {"1234 no name" + rest, false},
      {"", false},
  };
  for (const Row& row : rows) {
    platform::ProcessStat stat;
    ASSERT_EQ(platform::ParseProcessStat(row.text.data(), row.text.size(), &stat), row.whole) << row.text;
    if (!row.whole) continue;
    EXPECT_EQ(stat.state, 'S') << row.text;
    EXPECT_EQ(stat.parent, 42) << row.text;
    EXPECT_EQ(stat.cpu_ticks, 12u) << row.text;
    EXPECT_EQ(stat.started_ticks, 987654u) << row.text;
  }
}

TEST(ProcessStat, ReadsLiveProcessesAndTellsAZombie) {
  platform::ProcessStat own, self;
  ASSERT_TRUE(platform::ReadProcessStat(getpid(), &own));
  ASSERT_TRUE(platform::ReadProcessStat(0, &self));
  EXPECT_EQ(own.started_ticks, self.started_ticks);
  EXPECT_EQ(own.parent, getppid());
  EXPECT_EQ(platform::ProcessReader::System().Stat(getpid())->started_ticks, own.started_ticks);
  platform::ProcessStat none;
  EXPECT_FALSE(platform::ReadProcessStat(0x7ffffff0, &none));

  const pid_t child = fork();
  if (child == 0) _exit(0);
  platform::ProcessStat ended;
  EXPECT_TRUE(test_support::WaitUntil([&] { return platform::ReadProcessStat(child, &ended) && ended.state == 'Z'; }));
  EXPECT_EQ(ended.parent, getpid());
  EXPECT_TRUE(Contains(platform::ProcessReader::System().Children(getpid()), child));
  waitpid(child, nullptr, 0);
  EXPECT_FALSE(platform::ReadProcessStat(child, &ended));
}

using test_support::ForkedChild;

// The alarm's descriptor is readable within `deadline`.
bool Rings(const platform::CpuTimeAlarms& alarms, std::chrono::milliseconds deadline) {
  pollfd watch{alarms.fd(), POLLIN, 0};
  return ::poll(&watch, 1, static_cast<int>(deadline.count())) == 1;
}

TEST(CpuTimeAlarms, GoOffOnlyOnceTheProcessHasUsedItsProcessorTime) {
  using namespace std::chrono_literals;
  std::unique_ptr<platform::CpuTimeAlarms> alarms = platform::CpuTimeAlarms::Create();
  if (!alarms) GTEST_SKIP() << "no alarms on processor time here";
  ForkedChild resting(ForkedChild::Kind::kSleeps), cleared(ForkedChild::Kind::kSpins);
  // Asleep: its way there took some processor time of its own.
  ASSERT_TRUE(test_support::WaitUntil([&] {
    platform::ProcessStat stat;
    return platform::ReadProcessStat(resting.pid(), &stat) && stat.state == 'S';
  }));
  ASSERT_TRUE(alarms->Set(resting.pid(), 20ms));
  // Cleared before it could go off: it never does.
  ASSERT_TRUE(alarms->Set(cleared.pid(), 2s));
  alarms->Clear(cleared.pid());
  EXPECT_FALSE(Rings(*alarms, 300ms)) << "a process at rest used no processor time";

  ForkedChild spinner(ForkedChild::Kind::kSpins);
  ASSERT_TRUE(alarms->Set(spinner.pid(), 50ms));
  // However busy the machine, the spinner gets its 50 ms of a processor.
  EXPECT_TRUE(Rings(*alarms, test_support::kStateDeadline));
  alarms->Drain();
  EXPECT_FALSE(Rings(*alarms, 0ms)) << "drained";
  // Set again: it goes off again.
  ASSERT_TRUE(alarms->Set(spinner.pid(), 20ms));
  EXPECT_TRUE(Rings(*alarms, test_support::kStateDeadline));

  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  EXPECT_FALSE(alarms->Set(gone, 1ms)) << "a process that is gone";
}

// The line the waiting thread holds processes to, at a pace of 4 GiB a second of processor
// time: read again before a process could hold the line and a half.
platform::CpuTimeAlarms::MemoryLine LineOf(uint64_t most) {
  return {most, [most](uint64_t held) {
            const double room = 1.4 * static_cast<double>(most) - static_cast<double>(held);
            return std::chrono::nanoseconds(std::max<int64_t>(static_cast<int64_t>(room / 4.0), 1000000));
          }};
}

char StateOf(pid_t pid) {
  platform::ProcessStat stat;
  return platform::ReadProcessStat(pid, &stat) ? stat.state : '?';
}

// Nobody reads the alarms' descriptor meanwhile (an owner whose loop is held up): the waiting
// thread itself reads the memory of a process it holds at each alarm, sets the alarm again
// under the line and stops the process over it, now and then letting it run a moment while
// the owner does not take it; a process it does not hold fills on.
TEST(CpuTimeAlarms, TheirThreadStopsAProcessItHoldsOnceItPassesTheMemoryLine) {
  constexpr uint64_t kLine = uint64_t{64} << 20;
  std::unique_ptr<platform::CpuTimeAlarms> alarms = platform::CpuTimeAlarms::Create(LineOf(kLine));
  if (!alarms) GTEST_SKIP() << "the kernel offers no alarms on another process's processor time here";
  test_support::ForkedChild held(test_support::ForkedChild::Kind::kFillsMemory);
  test_support::ForkedChild free(test_support::ForkedChild::Kind::kFillsMemory);
  const auto first = LineOf(kLine).next_read(0);
  ASSERT_TRUE(alarms->Set(held.pid(), first, true));
  ASSERT_TRUE(alarms->Set(free.pid(), first, false));
  held.Go();
  free.Go();

  const int64_t all = int64_t{test_support::ForkedChild::kFillsMiB} << 20;
  ASSERT_TRUE(test_support::WaitUntil([&] {
    return StateOf(held.pid()) == 'T' || platform::ProcessReader::System().AnonymousResidentBytes(held.pid()) >= all;
  }));
  ASSERT_EQ(StateOf(held.pid()), 'T') << "took all it meant to, never stopped";
  const int64_t bytes = platform::ProcessReader::System().AnonymousResidentBytes(held.pid());
  EXPECT_GT(bytes, static_cast<int64_t>(kLine));
  EXPECT_LT(bytes, static_cast<int64_t>(kLine * 3 / 2)) << "bytes when stopped";

  // Not taken by the owner (which may wait for that very process): let run again for a
  // moment now and then, and stopped again.
  platform::ProcessStat before;
  ASSERT_TRUE(platform::ReadProcessStat(held.pid(), &before));
  EXPECT_TRUE(test_support::WaitUntil([&] {
    platform::ProcessStat now;
    return platform::ReadProcessStat(held.pid(), &now) && now.cpu_ticks > before.cpu_ticks && now.state == 'T';
  })) << "never ran again";
  EXPECT_LT(platform::ProcessReader::System().AnonymousResidentBytes(held.pid()), static_cast<int64_t>(kLine * 3 / 2));
  const std::map<pid_t, uint64_t> stopped = alarms->TakeHeld();
  ASSERT_EQ(stopped.size(), 1u);
  EXPECT_EQ(stopped.begin()->first, held.pid());
  EXPECT_GT(stopped.begin()->second, kLine);
  EXPECT_TRUE(alarms->TakeHeld().empty()) << "told once";

  // Not held: it takes all it means to, and sleeps.
  EXPECT_TRUE(test_support::WaitUntil(
      [&] { return platform::ProcessReader::System().AnonymousResidentBytes(free.pid()) >= all; }));
  EXPECT_NE(StateOf(free.pid()), 'T');
}

}  // namespace
