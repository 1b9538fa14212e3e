// The time a process had: a process that waits for a processor behind others is not
// charged that wait; one that sleeps is charged its sleep (it might wait for ever).

#include "cef/internal/process_run_clock.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>

#include "support/forked_child.h"
#include "support/wait.h"

namespace {

using namespace std::chrono_literals;
using cef_internal::ProcessRunClock;

using test_support::ForkedChild;

// The process sleeps (state S in /proc/PID/stat).
bool Sleeps(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t end = text.rfind(')');
  return end != std::string::npos && text.compare(end, 3, ") S") == 0;
}

int FirstAllowedCpu() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) return cpu;
  }
  return 0;
}

TEST(ProcessRunClockTest, AWaitForAProcessorIsNotChargedToTheProcessButSleepIs) {
  if (!platform::ProcessReader::System().WaitedToRun(getpid())) GTEST_SKIP() << "the kernel keeps no /proc/PID/schedstat";
  const int cpu = FirstAllowedCpu();
  ForkedChild asleep(ForkedChild::Kind::kSleeps);
  // Two that share one processor: each waits for it while the other runs.
  ForkedChild starved(ForkedChild::Kind::kSpins, cpu);
  ForkedChild rival(ForkedChild::Kind::kSpins, cpu);
  ASSERT_GT(asleep.pid(), 0);
  ASSERT_GT(starved.pid(), 0);
  ASSERT_GT(rival.pid(), 0);
  // Asleep before the clock starts: its way there may have waited for a processor.
  ASSERT_TRUE(test_support::WaitUntil([&] { return Sleeps(asleep.pid()); }));

  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  using std::chrono::steady_clock;
  const auto before = steady_clock::now();
  const ProcessRunClock asleep_clock(asleep.pid());
  const ProcessRunClock starved_clock(starved.pid());
  const ProcessRunClock no_process_clock(0);
  const auto after = steady_clock::now();
  const std::chrono::nanoseconds waited_before = *platform::ProcessReader::System().WaitedToRun(starved.pid());
  constexpr std::chrono::milliseconds kWait = 300ms;
  ASSERT_TRUE(test_support::WaitUntil([&] {
    const auto waited = platform::ProcessReader::System().WaitedToRun(starved.pid());
    return waited && *waited - waited_before >= kWait;
  })) << "the child never waited for its processor";

  // The wall clock's time since the clocks started, at least and at most.
  const milliseconds least = duration_cast<milliseconds>(steady_clock::now() - after);
  const milliseconds asleep_had = asleep_clock.Elapsed();
  const milliseconds starved_had = starved_clock.Elapsed();
  const milliseconds no_process_had = no_process_clock.Elapsed();
  const milliseconds most = duration_cast<milliseconds>(steady_clock::now() - before);
  EXPECT_LE(starved_had, most - kWait);
  EXPECT_GE(asleep_had, least) << "a sleeping process had all the time";
  EXPECT_GE(no_process_had, least) << "without figures the clock is the wall clock";
  EXPECT_LE(no_process_had, most);
}

}  // namespace
