#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace platform {

// Full path of the program file a process runs (from /proc/<pid>/exe; a file that was
// replaced while running still gives its path). nullopt when the process is gone or
// not ours to inspect.
std::optional<std::string> ProcessExecutablePath(pid_t pid);

// Running processes whose program file's base name equals `program`
// (see ProgramFileName), in ascending pid order. Zombies are not running.
std::vector<pid_t> FindProcessesByProgram(const std::string& program);

// True when `pid` is a running process of `program`.
bool IsProcessOfProgram(pid_t pid, const std::string& program);

// Real user id of the process's owner.
std::optional<uid_t> ProcessOwner(pid_t pid);

// How far a process is from its end. Its main thread may end (a zombie) before its other
// threads have: until they have, its files stay open, and so do the locks it holds on them.
enum class ProcessLife {
  kRuns,    // its main thread runs
  kEnding,  // its main thread has ended, some other thread has not
  kEnded,   // gone, or a zombie whose files are closed
};
ProcessLife ProcessLifeOf(pid_t pid);

// Ends the process at once (SIGKILL, like a hard terminate); true when the signal was sent.
bool TerminateProcess(pid_t pid);

}  // namespace platform
