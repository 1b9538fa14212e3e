// A program started for a test, with a pipe to its stdin and one from its stdout.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorlin_test {

class ChildProcess {
 public:
  // argv[0] is the program's path; env entries are "NAME=value" added to the environment.
  ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
               const std::string& cwd = std::string());
  ~ChildProcess();  // SIGKILL when still running
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool running() const { return pid_ > 0 && !exit_code_; }
  void WriteLine(const std::string& line);
  void CloseStdin();
  void Terminate();  // SIGTERM

  // The next stdout line for which match holds (earlier lines are kept in lines()).
  std::optional<std::string> WaitLine(const std::function<bool(const std::string&)>& match,
                                      std::chrono::milliseconds timeout);
  std::optional<std::string> WaitLinePrefix(const std::string& prefix, std::chrono::milliseconds timeout) {
    return WaitLine([&](const std::string& l) { return l.compare(0, prefix.size(), prefix) == 0; }, timeout);
  }
  const std::vector<std::string>& lines() const { return lines_; }
  // Whether any line read so far contains text.
  bool SawText(const std::string& text) const;
  // Reads what is ready without waiting.
  void Drain();

  // The exit code once the program has ended within timeout (128 + signal when killed).
  std::optional<int> WaitExit(std::chrono::milliseconds timeout);

 private:
  bool ReadSome(int timeout_ms);

  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  std::string pending_;
  std::vector<std::string> lines_;
  size_t matched_upto_ = 0;
  std::optional<int> exit_code_;
};

}  // namespace quorlin_test
