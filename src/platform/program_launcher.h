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
// for it to end. It gets no standard input and runs in a process group of its own,
// which is killed at the limit with whatever it started. It is killed too when the
// calling thread ends first (its process killed, say): a check left running must not
// outlive whoever waits for its answer. An end that cannot be waited for is no success.
ProgramRun RunProgramToEnd(const std::vector<std::string>& arguments, const std::string& folder,
                           std::chrono::milliseconds limit, const std::vector<std::string>& extraEnvironment = {});

}  // namespace platform
