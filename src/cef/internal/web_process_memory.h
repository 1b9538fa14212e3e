#pragma once
// Holds each web process, and WebKit's network process, to the memory limit closely.
// WebKit's own check measures a process from inside, on its main thread, at most once a
// second: a page that allocates fast holds several times the limit before it is ended, and
// one that never returns to its event loop is never measured. The network process is not
// measured at all, yet it keeps the bytes of every Blob a page builds.
//
// This watch reads each process's own memory (its anonymous resident pages) on the engine's
// UI thread, through the owner of the web processes (web_processes.h) and its reader. It
// looks again before a process could grow from what it holds to past the limit by half at the
// fastest pace a page takes memory. A process takes memory only while it runs, so that pace
// is counted in the processor time the process uses (all its threads, platform/
// cpu_time_alarms.h): a process at rest wakes nobody, and one with several busy threads is
// looked at that much sooner. Where the kernel offers no such alarms, the pace is counted
// on the wall clock (a few seconds apart at rest under a large limit, often near it), and
// the log says so. The UI loop may be held up just then (WebKit waits up to half a second
// for a page it shows again to draw, and that page may be the one filling memory): the
// alarms' own thread reads a web process at its alarm too and stops it over the limit, and
// the next look ends a stopped process whatever it holds.
//
// A web process over the limit is ended, whether a view shows it or not (a page WebKit keeps
// in its back/forward cache, a page that takes memory while it is being left). Over the
// limit, the network process is not ended (WebKit would start another and load every page
// again, and the session's cookies would be lost): a web process that gave it the bytes is
// (ending a web process gives its Blobs back, once it is gone), in this order: those that
// show no page, the busiest first; then those of pages of other sites that used processor
// time since the network process last held under half the limit, the busiest first; the web
// application's only when none of those is left. Another is ended only once the one before
// is gone and the network process has given back what that one kept, or goes on growing
// towards the limit and a half. Made and used on the engine's UI thread only (checked).

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cef/internal/thread_check.h"
#include "cef/internal/web_processes.h"
#include "platform/cpu_time_alarms.h"
#include "platform/glib_ptr.h"

namespace cef_internal {

class WebProcessMemoryWatch {
 public:
  // Ends the web process `process` for the reason `why`: through the views that show it
  // (each says why), or by itself when no view does.
  using End = std::function<void(const std::string& process, const char* why)>;
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // `fastest_growth`: the most bytes a process is taken to add in a second of its processor
  // time. `alarms`: null to pace by the wall clock; made with AlarmLine, their thread stops a
  // web process over the limit while the UI loop is held up, and the watch ends it.
  WebProcessMemoryWatch(uint64_t limit_bytes, uint64_t fastest_growth, WebProcesses& processes, End end,
                        std::unique_ptr<platform::CpuTimeAlarms> alarms,
                        Clock clock = &std::chrono::steady_clock::now);
  ~WebProcessMemoryWatch();
  WebProcessMemoryWatch(const WebProcessMemoryWatch&) = delete;
  WebProcessMemoryWatch& operator=(const WebProcessMemoryWatch&) = delete;

  // The process `process` (known to the owner) is watched from now on, until it ends; it is
  // read at once. While any web process is watched, so is the network process.
  void Watch(const std::string& process);

  // Reads every watched process and the network process, ends what is over the limit, and
  // plans the next look. Runs by itself; a test may call it.
  void Look();

  // When to look again at a process that holds `held` bytes: before it could hold more than
  // the limit by half, growing by `fastest_growth` bytes a second (with a margin for the
  // time its end takes); within 10 ms at the soonest and 5 s at the latest.
  static std::chrono::milliseconds TimeToNextLook(uint64_t held, uint64_t limit, uint64_t fastest_growth);
  // The line the alarms' thread holds web processes to: the limit, at the same pace.
  static platform::CpuTimeAlarms::MemoryLine AlarmLine(uint64_t limit, uint64_t fastest_growth);

 private:
  struct Watched {
    pid_t pid = 0;
    uint64_t cpu_ticks = 0;          // processor time used, at the last look
    uint64_t cpu_ticks_at_calm = 0;  // ... when the network process last held under half the limit
    bool over_limit_logged = false;
  };
  struct Ending {
    WebProcesses::Process process;
    std::chrono::steady_clock::time_point since;
  };
  // Why a web process is ended for the network process, the likeliest first.
  enum class Suspicion { kShowsNoPage, kOtherSite, kWebApp };
  struct Suspect {
    std::string process;
    Suspicion why;
  };

  static const char* Describe(Suspicion suspicion);
  static gboolean OnLook(gpointer self);
  static gboolean OnAlarm(gint fd, GIOCondition condition, gpointer self);
  // Reads the network process; false when there is none. `held` gets its memory.
  bool ReadNetworkProcess(int64_t* held);
  // The web processes to end one of for the network process holding `held`, the likeliest
  // first; none while it is within the limit, or while what an ended web process kept in it
  // is still to be given back.
  std::vector<Suspect> JudgeNetworkProcess(int64_t held);
  // Ends `process` (watched) and waits for it to go.
  void EndWatched(const std::string& process, const char* why);
  // Sets the alarm of `pid` for `budget` of its processor time; false when the look has to
  // come by the wall clock instead.
  bool Alarm(pid_t pid, std::chrono::milliseconds budget);
  void LookIn(std::chrono::milliseconds wait);

  ThreadChecker thread_checker_;
  const uint64_t limit_bytes_;
  const uint64_t fastest_growth_;
  WebProcesses& processes_;
  End end_;
  std::unique_ptr<platform::CpuTimeAlarms> alarms_;
  Clock clock_;
  std::map<std::string, Watched> watched_;  // by process name
  WebProcesses::Process network_;           // pid 0: not known
  int64_t held_at_end_ = -1;  // the network process's memory when a web process was last ended for it (-1: given back since)
  std::chrono::steady_clock::time_point ended_at_{};
  std::chrono::steady_clock::time_point network_named_at_{};  // when one was last ended for it
  std::vector<Ending> ending_;  // web processes ended and not yet gone
  bool network_over_told_ = false;  // logged since it last held within the limit
  // Over the limit, an end for it waits for time to pass (one ended before to go, what it kept
  // to come back, the next end to be due).
  bool network_waits_ = false;
  bool clock_paced_told_ = false;  // a process without an alarm was logged
  GSourceHandle look_;
  GSourceHandle alarm_source_;
};

}  // namespace cef_internal
