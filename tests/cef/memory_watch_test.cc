// The memory watch's rules on stand-in processes (a reader of the test's own in place of
// /proc): which web process is ended when, whether a view shows it or not, and which goes
// first when WebKit's network process holds more than the limit.

#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cef/engine_fixture.h"
#include "cef/internal/web_process_memory.h"
#include "cef/internal/web_processes.h"
#include "platform/cpu_time_alarms.h"
#include "platform/process_reader.h"
#include "support/forked_child.h"
#include "support/wait.h"

namespace cef_test {
namespace {

using cef_internal::WebProcesses;
using cef_internal::WebProcessMemoryWatch;

constexpr int64_t kMiB = int64_t{1} << 20;
constexpr int64_t kLimit = 300 * kMiB;
constexpr pid_t kRoot = 100;
constexpr pid_t kNetwork = 101;

// Processes below kRoot, as the test sets them.
class StandInProcesses : public platform::ProcessReader {
 public:
  struct Process {
    std::string program;
    uint64_t started_ticks = 0;
    uint64_t cpu_ticks = 0;
    int64_t bytes = 0;
    bool gone = false;
  };

  std::optional<platform::ProcessStat> Stat(pid_t pid) const override {
    auto it = processes.find(pid);
    if (it == processes.end() || it->second.gone) return std::nullopt;
    platform::ProcessStat stat;
    stat.state = 'S';
    stat.parent = kRoot;
    stat.cpu_ticks = it->second.cpu_ticks;
    stat.started_ticks = it->second.started_ticks;
    return stat;
  }
  int64_t AnonymousResidentBytes(pid_t pid) const override {
    auto it = processes.find(pid);
    return it == processes.end() || it->second.gone ? -1 : it->second.bytes;
  }
  std::vector<pid_t> Children(pid_t pid) const override {
    std::vector<pid_t> children;
    if (pid != kRoot) return children;
    for (const auto& [child, process] : processes) {
      if (!process.gone) children.push_back(child);
    }
    return children;
  }
  std::string ProgramName(pid_t pid) const override {
    auto it = processes.find(pid);
    return it == processes.end() || it->second.gone ? std::string() : it->second.program;
  }
  std::optional<std::chrono::nanoseconds> WaitedToRun(pid_t) const override { return std::nullopt; }

  std::map<pid_t, Process> processes;
};

// A page's process as the rules see it.
enum class Shows { kNoPage, kOtherSite, kWebApp };

struct StandIn {
  const char* name;
  Shows shows;
  uint64_t busy_ticks;  // processor time used since the network process held half the limit
  int64_t bytes = 50 * kMiB;
};

// A watch over stand-in processes, with a clock the test moves.
class Rig {
 public:
  Rig()
      : owner_(reader_, kRoot),
        watch_(kLimit, uint64_t{2} << 30, owner_,
               [this](const std::string& process, const char*) { ended_.push_back(process); }, nullptr,
               [this] { return now_; }) {
    reader_.processes[kNetwork] = {"WebKitNetworkProcess", 5, 0, 10 * kMiB};
  }

  // Starts the stand-ins, each named by its page (views 1, 2, ... show those that show a
  // page), watched while the network process holds little; then each uses its processor time.
  void Start(const std::vector<StandIn>& stand_ins) {
    int view = 0;
    for (const StandIn& stand_in : stand_ins) {
      const pid_t pid = 200 + static_cast<pid_t>(pids_.size());
      pids_[stand_in.name] = pid;
      reader_.processes[pid] = {"WebKitWebProcess", 1000 + static_cast<uint64_t>(pid), 0, stand_in.bytes};
      ++view;
      if (stand_in.shows == Shows::kNoPage) {
        // It showed a page once; the view has moved on to another process since.
        ASSERT_EQ(owner_.Shows(view, stand_in.name, 1000 + static_cast<uint64_t>(pid), false), pid);
        owner_.ShowsNone(view);
      } else {
        ASSERT_EQ(owner_.Shows(view, stand_in.name, 1000 + static_cast<uint64_t>(pid), stand_in.shows == Shows::kWebApp),
                  pid);
      }
      watch_.Watch(stand_in.name);
    }
    watch_.Look();
    ASSERT_TRUE(ended_.empty()) << ::testing::PrintToString(ended_);
    for (const StandIn& stand_in : stand_ins) reader_.processes[pids_[stand_in.name]].cpu_ticks += stand_in.busy_ticks;
  }

  void NetworkHolds(int64_t bytes) { reader_.processes[kNetwork].bytes = bytes; }
  void Gone(const std::string& name) { reader_.processes[pids_[name]].gone = true; }
  void Later(std::chrono::milliseconds by) { now_ += by; }
  void Look() { watch_.Look(); }
  StandInProcesses::Process& Of(const std::string& name) { return reader_.processes[pids_[name]]; }
  const std::vector<std::string>& ended() const { return ended_; }

 private:
  StandInProcesses reader_;
  WebProcesses owner_;
  std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
  std::vector<std::string> ended_;
  WebProcessMemoryWatch watch_;
  std::map<std::string, pid_t> pids_;
};

// A network process over the limit has one web process ended for it, and which one decides
// whether the user loses the service's work: first what shows no page (a page kept in the
// back/forward cache still holds its Blobs), then a busy page of another site, the service's
// pages only when nothing else is left; among equals the busiest; a page that was not busy
// gave it nothing and is not ended.
TEST(MemoryWatchRules, TheNetworkProcessOverTheLimitHasWhatShowsNoPageEndedFirstAndTheServiceLast) {
  struct Row {
    const char* what;
    std::vector<StandIn> processes;
    std::vector<std::string> ended;
  } rows[] = {
      {"a page left for another site, idle, beside the busy service",
       {{"service", Shows::kWebApp, 100}, {"cached", Shows::kNoPage, 0}},
       {"cached"}},
      {"a page left, the other site's new page and the service, all busy, the service busiest",
       {{"service", Shows::kWebApp, 100}, {"new page", Shows::kOtherSite, 5}, {"cached", Shows::kNoPage, 50}},
       {"cached"}},
      {"a busy page of another site beside the busier service",
       {{"service", Shows::kWebApp, 100}, {"foreign", Shows::kOtherSite, 1}},
       {"foreign"}},
      {"two pages of other sites", {{"calm", Shows::kOtherSite, 10}, {"busy", Shows::kOtherSite, 30}}, {"busy"}},
      {"an idle page of another site beside the busy service",
       {{"service", Shows::kWebApp, 100}, {"idle", Shows::kOtherSite, 0}},
       {"service"}},
      {"nobody busy", {{"service", Shows::kWebApp, 0}, {"idle", Shows::kOtherSite, 0}}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Rig rig;
    ASSERT_NO_FATAL_FAILURE(rig.Start(row.processes));
    rig.Later(std::chrono::seconds(60));
    rig.NetworkHolds(kLimit * 6 / 5);
    EngineLogLines told("network process holds");
    rig.Look();
    EXPECT_EQ(rig.ended(), row.ended);
    const std::vector<std::string> lines = told.Lines();
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    if (!row.ended.empty()) {
      EXPECT_NE(lines[0].find("web process " + row.ended[0] + " is ended"), std::string::npos) << lines[0];
    }
  }
}

// After one end for the network process nobody else is ended while it gives back what that
// one kept; once it goes on growing towards the limit and a half, the next in the order is.
TEST(MemoryWatchRules, OneEndAtATimeForTheNetworkProcessInTheOrderOfTheRule) {
  Rig rig;
  ASSERT_NO_FATAL_FAILURE(rig.Start({{"service", Shows::kWebApp, 100},
                                 {"foreign", Shows::kOtherSite, 20},
                                 {"cached", Shows::kNoPage, 10}}));
  rig.NetworkHolds(kLimit * 6 / 5);
  rig.Look();
  ASSERT_EQ(rig.ended(), std::vector<std::string>{"cached"});

  // Still there, or gone with the network process still as full: nobody else yet.
  rig.Later(std::chrono::seconds(2));
  rig.Look();
  rig.Gone("cached");
  rig.Later(std::chrono::seconds(2));
  rig.Look();
  EXPECT_EQ(rig.ended(), std::vector<std::string>{"cached"});

  // Somebody else goes on filling it.
  rig.Of("foreign").cpu_ticks += 5;
  rig.Of("service").cpu_ticks += 50;
  rig.NetworkHolds(kLimit * 29 / 20);
  rig.Look();
  ASSERT_EQ(rig.ended(), (std::vector<std::string>{"cached", "foreign"}));
  rig.Gone("foreign");

  // It gave back what that one kept: within the limit nothing more is ended.
  rig.NetworkHolds(kLimit * 9 / 10);
  rig.Later(std::chrono::seconds(2));
  rig.Look();
  EXPECT_EQ(rig.ended().size(), 2u);

  // Over it again, with only the service's pages left, and them busy since.
  rig.Of("service").cpu_ticks += 50;
  rig.NetworkHolds(kLimit * 6 / 5);
  rig.Later(std::chrono::seconds(2));
  rig.Look();
  EXPECT_EQ(rig.ended(), (std::vector<std::string>{"cached", "foreign", "service"}));
}

// A web process over its own limit is ended whether a view shows it or not: a page that takes
// memory while it is being left (its "pagehide"), or in WebKit's back/forward cache, is no
// view's any more.
TEST(MemoryWatchRules, AWebProcessOverItsLimitIsEndedWhetherAViewShowsItOrNot) {
  Rig rig;
  ASSERT_NO_FATAL_FAILURE(rig.Start({{"left", Shows::kNoPage, 0, 10 * kMiB},
                                 {"foreign", Shows::kOtherSite, 0, 10 * kMiB},
                                 {"service", Shows::kWebApp, 0, 10 * kMiB},
                                 {"within", Shows::kOtherSite, 0, 10 * kMiB}}));
  EngineLogLines over("over its limit of 300 MiB");
  for (const char* name : {"left", "foreign", "service"}) rig.Of(name).bytes = kLimit + kMiB;
  rig.Look();
  EXPECT_EQ(rig.ended(), (std::vector<std::string>{"foreign", "left", "service"}));  // by name
  EXPECT_EQ(over.Lines().size(), 3u);
  // Each once: an ended one is watched no more.
  rig.Look();
  EXPECT_EQ(rig.ended().size(), 3u);
}

// A stand-in web process: a program started as a child of the test under WebKit's process
// name (its first argument), killed and reaped when it goes.
class StandInProcess {
 public:
  // Rests, or with `spins` runs a loop that never ends; it starts no process of its own.
  explicit StandInProcess(bool spins) {
    const char* resting[] = {"/bin/sleep", "WebKitWebProcess", "600", nullptr};
    const char* spinning[] = {"/bin/sh", "WebKitWebProcess", "-c", "while :; do :; done", nullptr};
    const char** argv = spins ? spinning : resting;
    GPid child = 0;
    if (g_spawn_async(nullptr, const_cast<char**>(argv), nullptr,
                      GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_FILE_AND_ARGV_ZERO), nullptr, nullptr, &child,
                      nullptr)) {
      pid_ = child;
    }
  }
  ~StandInProcess() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  StandInProcess(const StandInProcess&) = delete;
  StandInProcess& operator=(const StandInProcess&) = delete;

  pid_t pid() const { return pid_; }
  // When it started, once it runs under WebKit's name (not the test's copy of itself before
  // the program starts); 0 until then.
  uint64_t StartedTicks() const {
    platform::ProcessStat stat;
    if (platform::ProcessReader::System().ProgramName(pid_) != "WebKitWebProcess" ||
        !platform::ReadProcessStat(pid_, &stat)) {
      return 0;
    }
    return stat.started_ticks;
  }
  bool Ended() const {
    platform::ProcessStat stat;
    return !platform::ReadProcessStat(pid_, &stat) || stat.state == 'Z';
  }

 private:
  pid_t pid_ = 0;
};

// The machine's /proc, counting the looks at each process's memory.
class CountingReader : public platform::ProcessReader {
 public:
  std::optional<platform::ProcessStat> Stat(pid_t pid) const override { return System().Stat(pid); }
  int64_t AnonymousResidentBytes(pid_t pid) const override {
    ++looks;
    return System().AnonymousResidentBytes(pid);
  }
  std::vector<pid_t> Children(pid_t pid) const override { return System().Children(pid); }
  std::string ProgramName(pid_t pid) const override { return System().ProgramName(pid); }
  std::optional<std::chrono::nanoseconds> WaitedToRun(pid_t pid) const override { return System().WaitedToRun(pid); }

  mutable int looks = 0;
};

// The owner finds a real process below the program by the start it told, and the watch ends
// it once over the limit though no view shows it, at its first look, once.
TEST(MemoryWatchOnRealProcesses, AProcessNoViewShowsIsFoundByItsStartAndEndedOverTheLimit) {
  StandInProcess stand_in(false);
  ASSERT_GT(stand_in.pid(), 0);
  uint64_t started = 0;
  ASSERT_TRUE(test_support::WaitUntil([&] { return (started = stand_in.StartedTicks()) != 0; }));
  WebProcesses owner(platform::ProcessReader::System(), getpid());
  ASSERT_EQ(owner.Find("stand-in", started), stand_in.pid());
  EXPECT_EQ(owner.Find("another", started + 1), 0) << "no process started then";
  EXPECT_FALSE(owner.Shown("stand-in"));

  EngineLogLines over_limit("over its limit");
  std::vector<std::string> ended;
  WebProcessMemoryWatch watch(1, uint64_t{2} << 30, owner,
                              [&](const std::string& process, const char*) {
                                ended.push_back(process);
                                kill(owner.Get(process).pid, SIGKILL);
                              },
                              nullptr);
  watch.Watch("stand-in");
  ASSERT_TRUE(PumpUntil([&] { return !ended.empty(); }));
  EXPECT_TRUE(test_support::WaitUntil([&] { return stand_in.Ended(); }));
  PumpUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(ended, std::vector<std::string>{"stand-in"});
  EXPECT_EQ(over_limit.Lines().size(), 1u);
}

// Paced by the processor time each process uses: one at rest is looked at once and then
// left alone (a clock-paced watch under this limit looks every 175 ms), one that runs is
// looked at again and again.
TEST(MemoryWatchOnRealProcesses, AProcessAtRestWakesNobodyAndOneThatRunsIsLookedAt) {
  std::unique_ptr<platform::CpuTimeAlarms> alarms = platform::CpuTimeAlarms::Create();
  if (!alarms) GTEST_SKIP() << "the kernel offers no alarms on another process's processor time here (the clock's pace: WithoutAlarmsTheWatchSaysSoAndLooksByTheClock)";
  StandInProcess resting(false);
  uint64_t resting_started = 0;
  ASSERT_TRUE(test_support::WaitUntil([&] { return (resting_started = resting.StartedTicks()) != 0; }));
  CountingReader reader;
  WebProcesses owner(reader, getpid());
  ASSERT_EQ(owner.Find("resting", resting_started), resting.pid());
  WebProcessMemoryWatch watch(256 << 20, uint64_t{2} << 30, owner,
                              [](const std::string& process, const char*) { ADD_FAILURE() << process << " ended"; },
                              std::move(alarms));

  watch.Watch("resting");
  ASSERT_TRUE(PumpUntil([&] { return reader.looks > 0; }));
  const int first = reader.looks;
  PumpUntil([] { return false; }, std::chrono::milliseconds(1500));
  EXPECT_EQ(reader.looks, first) << "looks at a process at rest";

  // Started well after the other: the two are told apart by their start.
  StandInProcess running(true);
  uint64_t running_started = 0;
  ASSERT_TRUE(test_support::WaitUntil([&] { return (running_started = running.StartedTicks()) != 0; }));
  ASSERT_EQ(owner.Find("running", running_started), running.pid());
  watch.Watch("running");
  EXPECT_TRUE(PumpUntil([&] { return reader.looks >= first + 3 * 2; }, std::chrono::minutes(2)))
      << reader.looks << " reads";
}

// The machine's /proc, where the test's own child runs WebKit's web process.
class NamingReader : public CountingReader {
 public:
  explicit NamingReader(pid_t web_process) : web_process_(web_process) {}
  std::string ProgramName(pid_t pid) const override {
    return pid == web_process_ ? "WebKitWebProcess" : System().ProgramName(pid);
  }

 private:
  pid_t web_process_;
};

char StateOf(pid_t pid) {
  platform::ProcessStat stat;
  return platform::ReadProcessStat(pid, &stat) ? stat.state : '?';
}

// WebKit holds the UI loop for up to half a second while a page it shows again does not
// draw, and that page may be the one filling memory: the alarms' own thread stops a web
// process at its limit while the loop cannot look, and the watch ends it once the loop runs.
TEST(MemoryWatchOnRealProcesses, AProcessFillingMemoryWhileTheLoopIsHeldUpIsStoppedAtItsLimitAndEnded) {
  constexpr uint64_t kFillerLimit = uint64_t{64} << 20;
  constexpr uint64_t kGrowth = uint64_t{4} << 30;
  std::unique_ptr<platform::CpuTimeAlarms> alarms =
      platform::CpuTimeAlarms::Create(WebProcessMemoryWatch::AlarmLine(kFillerLimit, kGrowth));
  if (!alarms) GTEST_SKIP() << "the kernel offers no alarms on another process's processor time here";
  test_support::ForkedChild filler(test_support::ForkedChild::Kind::kFillsMemory);
  NamingReader reader(filler.pid());
  WebProcesses owner(reader, getpid());
  uint64_t started = 0;
  ASSERT_TRUE(test_support::WaitUntil([&] {
    const std::optional<platform::ProcessStat> stat = reader.Stat(filler.pid());
    return stat && (started = stat->started_ticks) != 0;
  }));
  ASSERT_EQ(owner.Find("filler", started), filler.pid());
  EngineLogLines over_limit("over its limit of 64 MiB");
  std::vector<std::string> ended;
  WebProcessMemoryWatch watch(kFillerLimit, kGrowth, owner,
                              [&](const std::string& process, const char*) {
                                ended.push_back(process);
                                kill(owner.Get(process).pid, SIGKILL);
                              },
                              std::move(alarms));
  watch.Watch("filler");
  ASSERT_TRUE(PumpUntil([&] { return reader.looks > 0; }));

  // The loop is held up from now until the process stopped (or took all it meant to).
  filler.Go();
  const int64_t all = int64_t{test_support::ForkedChild::kFillsMiB} << 20;
  ASSERT_TRUE(test_support::WaitUntil([&] {
    return StateOf(filler.pid()) == 'T' || platform::ProcessReader::System().AnonymousResidentBytes(filler.pid()) >= all;
  }));
  ASSERT_EQ(StateOf(filler.pid()), 'T') << "took all it meant to, never stopped";
  EXPECT_LT(platform::ProcessReader::System().AnonymousResidentBytes(filler.pid()), static_cast<int64_t>(kFillerLimit * 3 / 2));
  ASSERT_TRUE(PumpUntil([&] { return !ended.empty(); }));
  EXPECT_EQ(ended, std::vector<std::string>{"filler"});
  const std::vector<std::string> lines = over_limit.Lines();
  ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
  EXPECT_NE(lines[0].find("held stopped"), std::string::npos) << lines[0];
}

// Where the kernel gives no alarms on processor time, the watch says so and looks by the
// clock: a process at rest is looked at again and again.
TEST(MemoryWatchOnRealProcesses, WithoutAlarmsTheWatchSaysSoAndLooksByTheClock) {
  StandInProcess resting(false);
  uint64_t started = 0;
  ASSERT_TRUE(test_support::WaitUntil([&] { return (started = resting.StartedTicks()) != 0; }));
  CountingReader reader;
  WebProcesses owner(reader, getpid());
  ASSERT_EQ(owner.Find("resting", started), resting.pid());
  EngineLogLines by_clock("looked at by the clock");
  // Under this limit the clock's looks come 175 ms apart.
  WebProcessMemoryWatch watch(256 << 20, uint64_t{2} << 30, owner,
                              [](const std::string& process, const char*) { ADD_FAILURE() << process << " ended"; },
                              nullptr);
  EXPECT_EQ(by_clock.Lines().size(), 1u);
  watch.Watch("resting");
  EXPECT_TRUE(PumpUntil([&] { return reader.looks >= 4; })) << reader.looks << " reads";
  EXPECT_EQ(by_clock.Lines().size(), 1u) << "said once";
}

}  // namespace
}  // namespace cef_test
