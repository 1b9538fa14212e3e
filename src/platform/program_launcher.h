#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Starts a program directly, without a shell: `parameter`, when given, is its one and
// only argument, whatever spaces or quotes it holds. The child keeps the current
// folder, gets no descriptor beyond standard input, output and error, and starts
// with default signal handling. The child is reaped in the background when it ends.
// The child's pid, or nullopt when it could not be started (no such file, not
// executable).
std::optional<pid_t> StartProgram(const std::string& path, const std::optional<std::string>& parameter);

struct ProgramRun {
  bool started = false;
  bool timedOut = false;  // still running at the limit, and killed
  bool ended = false;     // its end was seen: `status` tells how it ended
  int status = 0;         // waitpid's status when it ended by itself
  std::string output;     // standard output and error together, the first 64 KiB
  bool Succeeded() const;  // seen to end by itself with exit code 0
};

// Runs `arguments` (the program's path first) without a shell in `folder`, with the
// current environment plus `extraEnvironment` ("NAME=value"), and waits at most `limit`
// for it to end. It gets no standard input and runs in a process group of its own below
// a watcher process (run_watcher.h), which ends every process the program started, in
// its group or not, when the program ends, at the limit, and when the calling thread or
// its process ends first (killed, say): nothing a run started outlives the run or
// whoever waits for its answer; when this returns, nothing of the run is left. Should
// the watcher itself be killed, the program dies with it and its group is killed here,
// and the run is no success: an end that cannot be waited for never is.
ProgramRun RunProgramToEnd(const std::vector<std::string>& arguments, const std::string& folder,
                           std::chrono::milliseconds limit, const std::vector<std::string>& extraEnvironment = {});

}  // namespace platform
