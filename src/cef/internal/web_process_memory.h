#pragma once
// Holds each web process to the memory limit closely. WebKit's own check measures a
// process from inside, on its main thread, at most once a second: a page that allocates
// fast holds several times the limit before it is ended, and one that never returns to its
// event loop is never measured. This watch reads each web process's own memory (its
// anonymous resident pages) from /proc every `interval` on the engine's UI thread and
// names the process that is over the limit. A process is found by the start time it tells
// (PageProcess), among this program's own descendants running WebKit's web process;
// when that does not name exactly one, the process is left to WebKit's check. Made and
// used on the engine's UI thread only (checked).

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

  WebProcessMemoryWatch(uint64_t limit_bytes, std::chrono::milliseconds interval, OverLimit over_limit);
  ~WebProcessMemoryWatch();
  WebProcessMemoryWatch(const WebProcessMemoryWatch&) = delete;
  WebProcessMemoryWatch& operator=(const WebProcessMemoryWatch&) = delete;

  // The process named `process` started at `started_ticks`: watched from now on, until it
  // ends. Known processes are not looked up again.
  void Watch(const std::string& process, uint64_t started_ticks);

  // The process's anonymous resident memory in bytes; -1 when it cannot be read (gone).
  static int64_t AnonymousResidentBytes(pid_t pid);
  // The descendant of `root` that runs WebKit's web process and started at
  // `started_ticks` (found through /proc's lists of each thread's children); 0 unless
  // exactly one does.
  static pid_t FindWebProcess(pid_t root, uint64_t started_ticks);
  // The descendants of `root` that run WebKit's web process.
  static std::vector<pid_t> WebProcessesBelow(pid_t root);

 private:
  static gboolean OnTick(gpointer self);
  void Check();

  ThreadChecker thread_checker_;
  const uint64_t limit_bytes_;
  const std::chrono::milliseconds interval_;
  OverLimit over_limit_;
  struct Watched {
    pid_t pid = 0;
    uint64_t started_ticks = 0;
    bool over_limit_logged = false;
  };
  std::map<std::string, Watched> watched_;  // by process name
  GSourceHandle tick_;
};

}  // namespace cef_internal
