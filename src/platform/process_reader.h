#pragma once
// What /proc tells of other processes, behind one interface: the parts that judge processes
// (the engine's memory watch, its page probe) take a reader from outside, so that their rules
// run on stand-in processes in tests. Stateless; usable on any thread.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/process_stat.h"

namespace platform {

class ProcessReader {
 public:
  // The machine's own /proc.
  static const ProcessReader& System();

  virtual ~ProcessReader() = default;

  // /proc/<pid>/stat (platform/process_stat.h); nullopt when the process is gone.
  virtual std::optional<ProcessStat> Stat(pid_t pid) const = 0;
  // Its anonymous resident memory (resident less shared, /proc/<pid>/statm) in bytes; -1
  // when it cannot be read (gone).
  virtual int64_t AnonymousResidentBytes(pid_t pid) const = 0;
  // The processes that any of its threads started (/proc/<pid>/task/*/children); none where
  // the kernel keeps no such lists.
  virtual std::vector<pid_t> Children(pid_t pid) const = 0;
  // The base name of the program it was started as (its first argument, so a program run by
  // a sandbox is told by its own name, not the sandbox's); empty when gone.
  virtual std::string ProgramName(pid_t pid) const = 0;
  // How long its main thread has waited for a processor since it started
  // (/proc/<pid>/schedstat); nullopt when the kernel keeps no such figures or it is gone.
  virtual std::optional<std::chrono::nanoseconds> WaitedToRun(pid_t pid) const = 0;

  // Everything below `root`, each process before those it started.
  std::vector<pid_t> Descendants(pid_t root) const;
};

}  // namespace platform
