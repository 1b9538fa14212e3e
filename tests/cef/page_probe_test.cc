// The page probe: a web process that loads the extension and runs the probe's page answers
// through it; one that the extension ends, or never lets run a page, fails the probe, which
// says why. Nothing of the probe reaches the screen, and its web process ends with it, also
// when it is stuck in the extension. A machine that leaves the web process little processor
// time is no reason to fail.

#include "cef/cef_page_probe.h"

#include <dirent.h>
#include <gtk/gtk.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cef/engine_fixture.h"
#include "cef/internal/process_run_clock.h"
#include "support/tier.h"
#include "support/web_processes.h"

namespace cef_test {
namespace {

using namespace std::chrono_literals;

struct Verdict {
  bool answered = false;
  std::string why;
};

// The probe's verdict, pumping the engine's loop until it comes.
std::optional<Verdict> Probe(const CefPageProbe::Limits& limits, std::chrono::milliseconds wait) {
  std::optional<Verdict> verdict;
  std::unique_ptr<CefPageProbe> probe = CefPageProbe::Start(
      [&](bool answered, const std::string& why) {
        verdict = Verdict{answered, why};
        probe.reset();  // allowed: the probe's last act
      },
      limits);
  EXPECT_TRUE(probe) << "the engine runs";
  PumpUntil([&] { return verdict.has_value(); }, wait);
  return verdict;
}

// The engine's web processes under this test that were not there before.
std::vector<pid_t> NewWebProcesses(const std::vector<pid_t>& before) {
  std::vector<pid_t> now = test_support::WebProcessesUnder(getpid());
  now.erase(std::remove_if(now.begin(), now.end(),
                           [&](pid_t pid) { return std::find(before.begin(), before.end(), pid) != before.end(); }),
            now.end());
  return now;
}

guint TopLevelWindows() {
  GList* windows = gtk_window_list_toplevels();
  const guint count = g_list_length(windows);
  g_list_free(windows);
  return count;
}

constexpr std::chrono::minutes kLong{10};

struct ProbeRow {
  const char* name;
  const char* extension_folder;
  CefPageProbe::Limits limits;
  bool answered;
  const char* says;  // in the reason of a failure
};

const ProbeRow kRows[] = {
    {"TheInstallationsExtension", KELVORA_DIST_DIR "/cef", CefPageProbe::Limits(), true, ""},
    // Limits no run reaches: only the process's end can fail it.
    {"AnExtensionThatEndsEveryWebProcess", KELVORA_TEST_ABORTING_EXTENSION_DIR, {kLong, kLong}, false,
     "its web process crashed before the page answered"},
    // It sleeps for ever: that is time it had.
    {"AnExtensionThatNeverLetsItsProcessRunAPage", KELVORA_TEST_HANGING_EXTENSION_DIR, {1s, kLong}, false,
     "no answer while its web process had"},
};

class PageProbeTest : public EngineTest, public ::testing::WithParamInterface<ProbeRow> {
 protected:
  std::string EngineExtensionFolder() const override { return GetParam().extension_folder; }
};
KELVORA_TEST_TIER(PageProbeTest, kX);

TEST_P(PageProbeTest, AnswersOnlyWhenAWebProcessRanItsPageAndLeavesNothingBehind) {
  const ProbeRow& row = GetParam();
  const std::vector<pid_t> before = test_support::WebProcessesUnder(getpid());
  const guint windows = TopLevelWindows();
  const std::optional<Verdict> verdict = Probe(row.limits, 5min);
  ASSERT_TRUE(verdict) << "no verdict";
  EXPECT_EQ(verdict->answered, row.answered) << verdict->why;
  EXPECT_NE(verdict->why.find(row.says), std::string::npos) << verdict->why;
  if (row.answered) {
    EXPECT_EQ(verdict->why, "");
  }
  EXPECT_EQ(TopLevelWindows(), windows) << "the probe has no window";
  EXPECT_TRUE(PumpUntil([&] { return NewWebProcesses(before).empty(); }))
      << "the probe's web process ends with it: " << ::testing::PrintToString(NewWebProcesses(before));
}

INSTANTIATE_TEST_SUITE_P(Extensions, PageProbeTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<ProbeRow>& row) { return std::string(row.param.name); });

// A few processes spinning on one processor, and every thread of this process on it as
// well until Release: what this process starts meanwhile shares that processor with them.
class CrowdedProcessor {
 public:
  explicit CrowdedProcessor(int spinners) {
    sched_getaffinity(0, sizeof original_, &original_);
    int cpu = 0;
    while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &original_)) ++cpu;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    for (int i = 0; i < spinners; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        sched_setaffinity(0, sizeof one, &one);
        for (;;) {
        }
      }
      if (pid > 0) spinners_.push_back(pid);
    }
    SetForEveryThread(one);
  }
  ~CrowdedProcessor() {
    Release();
    for (pid_t pid : spinners_) kill(pid, SIGKILL);
    for (pid_t pid : spinners_) waitpid(pid, nullptr, 0);
  }
  CrowdedProcessor(const CrowdedProcessor&) = delete;
  CrowdedProcessor& operator=(const CrowdedProcessor&) = delete;

  // This process runs where it ran before; what it started meanwhile stays.
  void Release() { SetForEveryThread(original_); }

 private:
  static void SetForEveryThread(const cpu_set_t& set) {
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return;
    while (dirent* task = readdir(tasks)) {
      if (task->d_name[0] != '.') sched_setaffinity(std::atoi(task->d_name), sizeof set, &set);
    }
    closedir(tasks);
  }

  cpu_set_t original_;
  std::vector<pid_t> spinners_;
};

// The time a process's main thread had since the test first saw it, and the wall clock's
// time meanwhile, as of the last look while the process was there.
class RunWatch {
 public:
  // Looks again; false once the process's figures cannot be read (it is gone).
  bool Look(pid_t pid) {
    const auto now = std::chrono::steady_clock::now();
    const std::optional<std::chrono::nanoseconds> waited = cef_internal::ProcessRunClock::WaitedToRun(pid);
    if (!waited) return false;
    if (!start_) {
      start_ = now;
      waited_at_start_ = *waited;
    }
    wall_ = std::chrono::duration_cast<std::chrono::milliseconds>(now - *start_);
    had_ = std::chrono::duration_cast<std::chrono::milliseconds>(now - *start_ - (*waited - waited_at_start_));
    return true;
  }
  std::chrono::milliseconds wall() const { return wall_; }
  std::chrono::milliseconds had() const { return had_; }

 private:
  std::optional<std::chrono::steady_clock::time_point> start_;
  std::chrono::nanoseconds waited_at_start_{0};
  std::chrono::milliseconds wall_{0};
  std::chrono::milliseconds had_{0};
};

// Whether the process runs the web process program itself; a sandbox's bwrap only names it
// among its arguments.
bool RunsWebProcessProgram(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
  std::string program;
  std::getline(in, program, '\0');
  return program.substr(program.rfind('/') + 1) == "WebKitWebProcess";
}

// Its web processes start with the installation's extension and one that first keeps their
// main thread at work for kBusyWork of processor time (tests/cef/busy_extension.cc).
class PageProbeOnABusyMachineTest : public EngineTest {
 protected:
  std::string EngineExtensionFolder() const override { return KELVORA_TEST_BUSY_EXTENSION_DIR; }
};
KELVORA_TEST_TIER(PageProbeOnABusyMachineTest, kX);

constexpr std::chrono::milliseconds kBusyWork{KELVORA_TEST_BUSY_EXTENSION_WORK_MS};
// Busy loops on the processor the probe's web process is born on: it gets a tenth of it at
// most, so its start takes at least ten times kBusyWork of the wall clock.
constexpr int kSpinners = 9;
// The probe's limit of the time its web processes had: above what its web process needs,
// well below the wall clock its start takes on the crowded processor.
constexpr std::chrono::milliseconds kRunLimit{3000};
// The probe first looks at its web process within this of the test: the wall clock the test
// sees, less this, is the least the probe saw.
constexpr std::chrono::milliseconds kFirstLookSlack{1000};
static_assert(kRunLimit + kFirstLookSlack < (kSpinners + 1) * kBusyWork, "the wall clock passes the limit");

// What this proves: the probe's limit holds the time its web processes had (the wall clock
// less the time they waited for a processor), not the wall clock. Its web process waits for
// a processor so long that its wall clock passes the limit by far, and the probe passes.
// (That the time they had is not their processor time either, a sleeping process having all
// of it, is the row AnExtensionThatNeverLetsItsProcessRunAPage above.)
TEST_F(PageProbeOnABusyMachineTest, AWebProcessWhoseWallClockPassesTheLimitWaitingForAProcessorPasses) {
  // The engine's network process is started by a first page, not on the crowded processor.
  ASSERT_TRUE(Probe(CefPageProbe::Limits(), 5min)) << "no verdict";
  const std::vector<pid_t> before = test_support::WebProcessesUnder(getpid());
  std::optional<Verdict> verdict;
  CrowdedProcessor crowded(kSpinners);
  std::unique_ptr<CefPageProbe> probe = CefPageProbe::Start(
      [&](bool answered, const std::string& why) {
        verdict = Verdict{answered, why};
        probe.reset();
      },
      {kRunLimit, kLong});
  ASSERT_TRUE(probe);
  // Its web process is born on the crowded processor; the program that waits for it is not.
  pid_t web_process = 0;
  RunWatch watch;
  EXPECT_TRUE(PumpUntil(
      [&] {
        for (pid_t started : NewWebProcesses(before)) {
          if (RunsWebProcessProgram(started)) web_process = started;
        }
        return verdict || web_process != 0;
      },
      5min));
  crowded.Release();
  bool watched = web_process != 0;
  PumpUntil(
      [&] {
        if (watched) watched = watch.Look(web_process);
        return verdict.has_value();
      },
      5min);
  ASSERT_TRUE(verdict) << "no verdict";
  RecordProperty("wall_clock_ms", static_cast<int>(watch.wall().count()));
  RecordProperty("had_ms", static_cast<int>(watch.had().count()));
  const std::string figures = "its web process had " + std::to_string(watch.had().count()) + " ms in " +
                              std::to_string(watch.wall().count()) + " ms of the wall clock";
  std::printf("%s (the probe's limit: %lld ms)\n", figures.c_str(), static_cast<long long>(kRunLimit.count()));
  EXPECT_TRUE(verdict->answered) << verdict->why << "; " << figures;
  EXPECT_GT(watch.wall(), kRunLimit + kFirstLookSlack) << "the wall clock passed the limit: " << figures;
}

}  // namespace
}  // namespace cef_test
