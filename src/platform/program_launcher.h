#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace platform {

// Starts a program directly, without a shell: `parameter`, when given, is its one and
// only argument, whatever spaces or quotes it holds. The child keeps the current
// folder, gets no descriptor beyond standard input, output and error, and starts
// with default signal handling. The child is reaped in the background when it ends.
// The child's pid, or nullopt when it could not be started (no such file, not
// executable).
std::optional<pid_t> StartProgram(const std::string& path, const std::optional<std::string>& parameter);

}  // namespace platform
