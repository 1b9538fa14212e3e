#pragma once
// Holds each web process, and WebKit's network process, to the memory limit closely.
// WebKit's own check measures a process from inside, on its main thread, at most once a
// second: a page that allocates fast holds several times the limit before it is ended, and
// one that never returns to its event loop is never measured. The network process is not
// measured at all, yet it keeps the bytes of every Blob a page builds.
//
// This watch reads each process's own memory (its anonymous resident pages) from /proc on
// the engine's UI thread. It looks again before a process could grow from what it holds to
// past the limit by half at the fastest pace a page takes memory: a page at rest far under
// its limit is looked at every few seconds, one near it often. A web process over the limit
// is named to be ended. Over the limit, the network process is not ended (WebKit would start
// another and load every page again, and the session's cookies would be lost): the web
// process that gave it the bytes is, the one that used the most processor time since the
// network process last held under half the limit (ending a web process gives its Blobs back,
// once it is gone). Another is ended for it only once the one before is gone and the network
// process has given back what that one kept, or goes on growing towards the limit and a half,
// the busiest since that end.
//
// A web process is found by the start time it tells (PageProcess), among this program's own
// descendants running WebKit's web process; when that does not name exactly one, the process
// is left to WebKit's check. Made and used on the engine's UI thread only (checked).

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cef/internal/thread_check.h"
#include "platform/glib_ptr.h"

namespace cef_internal {

class WebProcessMemoryWatch {
 public:
  // Called with the name of a process over the limit; true when it is being ended. One that
  // is not (no view is known to show it yet, as when WebKit shows a kept page again) stays
  // watched and is named again at each look while it is over the limit.
  using OverLimit = std::function<bool(const std::string& process)>;
  // The network process holds more than the limit. `suspects`: the web processes that used
  // processor time since it last held under half the limit, the busiest first. Ends one of
  // them and answers its name; empty when it ended none.
  using NetworkOverLimit = std::function<std::string(const std::vector<std::string>& suspects)>;

  // `fastest_growth`: the most bytes a process is taken to add in a second.
  WebProcessMemoryWatch(uint64_t limit_bytes, uint64_t fastest_growth, OverLimit over_limit,
                        NetworkOverLimit network_over_limit);
  ~WebProcessMemoryWatch();
  WebProcessMemoryWatch(const WebProcessMemoryWatch&) = delete;
  WebProcessMemoryWatch& operator=(const WebProcessMemoryWatch&) = delete;

  // The process named `process` started at `started_ticks`: watched from now on, until it
  // ends. Known processes are not looked up again. While any web process is watched, so is
  // the network process.
  void Watch(const std::string& process, uint64_t started_ticks);

  // When to look again at a process that holds `held` bytes: before it could hold more than
  // the limit by half, growing by `fastest_growth` bytes a second (with a margin for the
  // time its end takes); within 10 ms at the soonest and 5 s at the latest.
  static std::chrono::milliseconds TimeToNextLook(uint64_t held, uint64_t limit, uint64_t fastest_growth);

  // The process's anonymous resident memory in bytes; -1 when it cannot be read (gone).
  static int64_t AnonymousResidentBytes(pid_t pid);
  // The descendant of `root` that runs WebKit's web process and started at
  // `started_ticks` (found through /proc's lists of each thread's children); 0 unless
  // exactly one does.
  static pid_t FindWebProcess(pid_t root, uint64_t started_ticks);
  // The descendants of `root` that run WebKit's web process.
  static std::vector<pid_t> WebProcessesBelow(pid_t root);

 private:
  struct Watched {
    pid_t pid = 0;
    uint64_t started_ticks = 0;
    uint64_t cpu_ticks = 0;          // processor time used, at the last look
    uint64_t cpu_ticks_at_calm = 0;  // ... when the network process last held under half the limit
    bool over_limit_logged = false;
  };

  static gboolean OnLook(gpointer self);
  // Reads every process, names those over the limit, and plans the next look.
  void Look();
  // Reads the network process (found again when it has not been seen yet or has ended);
  // false when there is none. `held` gets its memory.
  bool ReadNetworkProcess(int64_t* held);
  // The web processes to end one of for the network process holding `held`, the likeliest
  // first; none while it is within the limit, or while what an ended web process kept in it
  // is still to be given back (`ended_one`: a web process was ended at this look).
  std::vector<std::string> JudgeNetworkProcess(int64_t held, bool ended_one);
  void LookIn(std::chrono::milliseconds wait);
  // A web process was ended while the network process held `network_held`.
  void NoteEnd(int64_t network_held);

  ThreadChecker thread_checker_;
  const uint64_t limit_bytes_;
  const uint64_t fastest_growth_;
  OverLimit over_limit_;
  NetworkOverLimit network_over_limit_;
  std::map<std::string, Watched> watched_;  // by process name
  Watched network_;                          // pid 0: not known
  int64_t network_held_ = -1;                // at the last look
  int64_t held_at_end_ = -1;  // ... when a web process was last ended (-1: given back since)
  std::chrono::steady_clock::time_point ended_at_{};
  std::chrono::steady_clock::time_point network_named_at_{};  // when suspects were last named
  struct Ending {
    pid_t pid = 0;
    uint64_t started_ticks = 0;
    std::chrono::steady_clock::time_point since;
  };
  std::vector<Ending> ending_;  // web processes ended and not yet gone
  bool network_over_told_ = false;  // logged since it last held within the limit
  GSourceHandle look_;
};

}  // namespace cef_internal
