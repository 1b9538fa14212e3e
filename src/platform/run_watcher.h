// The process that stands between a caller of RunProgramToEnd (program_launcher.h) and
// the program it runs, so that nothing the program starts outlives the run: it is the
// program's parent and the reaper of every orphan below it (a child subreaper), and when
// the program ends, the caller gives up on it or the caller's thread or process ends, it
// kills the program's process group and then every process left below it, whichever
// group or session that process moved to, and ends once none is left.
//
// It is forked from a multithreaded process and never runs another program itself, so
// everything it does is async-signal-safe: system calls only, no allocation, no lock, no
// log.
#pragma once

#include <sys/types.h>

namespace platform {

// What the watcher tells its caller through `status`, each as one write.
struct RunWatcherMessage {
  enum Kind : int { kStarted = 1, kEnded = 2 };
  int kind = 0;
  int value = 0;  // kStarted: the program's pid (which leads its group); kEnded: its wait status
};

// The caller's pipe ends the watcher takes; every other descriptor it closes.
struct RunWatcherPipes {
  int execReport = -1;  // write end: why the program could not be started (an errno)
  int output = -1;      // write end: the program's standard output and error
  int status = -1;      // write end: RunWatcherMessage; the caller sees its end when the watcher is gone
  int lifeline = -1;    // read end: the caller closes the other end to give up on the program
};

// In the child of fork(): starts `argv` (its path first) in `folder` with `envp`, in a
// process group of its own, and watches it as above. `caller` is the pid of the process
// that forked: the watcher ends at once when that process is already gone, and with a
// signal when the forking thread ends. Does not return.
[[noreturn]] void RunWatcher(pid_t caller, const RunWatcherPipes& pipes, const char* folder, char* const* argv,
                             char* const* envp);

}  // namespace platform
