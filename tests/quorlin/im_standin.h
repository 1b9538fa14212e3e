// The stand-in messaging server (tools/standin/imserver.py) as a subprocess, with its
// JSON-lines control channel, and the test certificates it and the library share.
#pragma once

#include <json/json.h>

#include <memory>
#include <string>

#include "support/standin_process.h"

namespace quorlin_test {

struct TlsFiles {
  std::string server_cert;
  std::string server_key;
};

// A test CA written as "serverca.pem" into dir (where the program that loads the library
// lives) and a server certificate for localhost and 127.0.0.1 signed by it. Made once and
// shared by test processes running in parallel (guarded by a lock file in dir).
TlsFiles EnsureTestCertificates(const std::string& dir);

class ImStandin {
 public:
  explicit ImStandin(const TlsFiles& tls);
  ~ImStandin();

  int port() const { return port_; }
  // Sends one control command and returns its answer (null on a broken channel).
  Json::Value Call(const Json::Value& command);
  Json::Value Call(const std::string& json_command);
  // Waits until count events of kind exist; returns them (empty on time-out).
  Json::Value WaitEvents(const std::string& kind, int count, double timeout_seconds = 10);

 private:
  std::unique_ptr<test_support::StandinProcess> process_;
  int port_ = 0;
  int control_fd_ = -1;
  std::string pending_;
};

}  // namespace quorlin_test
