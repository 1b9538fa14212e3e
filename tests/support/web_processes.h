// The engine's web processes under a process of the tests (the test itself, or a client it
// started), read from /proc: which there are, how much processor time each takes and how much
// memory each holds.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <vector>

namespace test_support {

// Every process below `root` (its children, theirs, ...), zombies left out.
std::vector<pid_t> ProcessesUnder(pid_t root);
// Descendants of `root` that run WebKit's web process (inside a sandbox or not).
std::vector<pid_t> WebProcessesUnder(pid_t root);
// Descendants of `root` that run WebKit's network process.
std::vector<pid_t> NetworkProcessesUnder(pid_t root);
// The process's anonymous resident memory in MiB; -1 once it is gone.
long long AnonymousResidentMiB(pid_t pid);
// Processor time the process has used so far, in clock ticks; -1 once it is gone (a zombie
// counts as gone).
long long CpuTicks(pid_t pid);
// The web process under `root` that used the most processor time during `window`, and
// only when it used at least a quarter of it (a page in an endless script); 0 when none did.
pid_t BusyWebProcessUnder(pid_t root, std::chrono::milliseconds window = std::chrono::milliseconds(500));

}  // namespace test_support
