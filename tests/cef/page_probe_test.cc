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
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cef/engine_fixture.h"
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

class PageProbeOnABusyMachineTest : public EngineTest {};
KELVORA_TEST_TIER(PageProbeOnABusyMachineTest, kX);

// The probe's web process shares one processor with nine that spin: it gets a tenth of it
// at most, and its start takes many times the time it had. Only what it had counts.
TEST_F(PageProbeOnABusyMachineTest, AWebProcessThatWaitsForAProcessorIsNotFailed) {
  // The engine's network process is started by a first page, not on the crowded processor.
  ASSERT_TRUE(Probe(CefPageProbe::Limits(), 5min)) << "no verdict";
  const std::vector<pid_t> before = test_support::WebProcessesUnder(getpid());
  std::optional<Verdict> verdict;
  CrowdedProcessor crowded(9);
  const auto started = std::chrono::steady_clock::now();
  std::unique_ptr<CefPageProbe> probe = CefPageProbe::Start(
      [&](bool answered, const std::string& why) {
        verdict = Verdict{answered, why};
        probe.reset();
      },
      {3s, kLong});
  ASSERT_TRUE(probe);
  // Its web process is born on the crowded processor; the program that waits for it is not.
  EXPECT_TRUE(PumpUntil([&] { return verdict || !NewWebProcesses(before).empty(); }, 5min));
  crowded.Release();
  PumpUntil([&] { return verdict.has_value(); }, 5min);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  ASSERT_TRUE(verdict) << "no verdict";
  EXPECT_TRUE(verdict->answered) << verdict->why;
  RecordProperty("wall_clock_ms", static_cast<int>(took.count()));
}

}  // namespace
}  // namespace cef_test
