// One of the project's stand-in servers (tools/standin/<script>) run as a subprocess for the
// life of the object: started with python3, ready once it printed its "READY {json}" line.
// It makes certificates with this build's test CA program (KELVORA_TESTCA in its environment).
#pragma once

#include <json/value.h>
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/wait.h"

namespace test_support {

class StandinProcess {
 public:
  // stderr_path receives the server's diagnostics ("/dev/null" to drop them; empty keeps the
  // test's own stderr). Waits up to ready_deadline for the READY line.
  StandinProcess(const std::string& script, const std::vector<std::string>& args,
                 const std::string& stderr_path = "/dev/null",
                 std::chrono::milliseconds ready_deadline = kStateDeadline);
  ~StandinProcess();  // SIGTERM, then waits for the exit
  StandinProcess(const StandinProcess&) = delete;
  StandinProcess& operator=(const StandinProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool ready() const { return ready_; }
  // The JSON object of the READY line (null until ready).
  const Json::Value& info() const { return info_; }

 private:
  bool readReadyLine(int fd, std::chrono::milliseconds deadline);

  pid_t pid_ = -1;
  // Kept open so that a late line from the server never meets a closed pipe.
  int output_fd_ = -1;
  bool ready_ = false;
  Json::Value info_;
};

}  // namespace test_support
