#pragma once

#include <json/value.h>

#include <memory>
#include <string>

#include "support/standin_process.h"

namespace test_support {

// The project's stand-in messaging server (tools/standin/imserver.py) over TLS with a test
// CA, run as a subprocess for the life of the object, and its JSON-lines control channel.
// The CA is written as "serverca.pem" beside the test program, where the messaging
// library looks for it; it is made once and shared by test processes running in parallel.
class StandinImServer {
 public:
  StandinImServer();
  ~StandinImServer();
  StandinImServer(const StandinImServer&) = delete;
  StandinImServer& operator=(const StandinImServer&) = delete;

  bool running() const { return port_ != 0 && control_fd_ >= 0; }
  int port() const { return port_; }
  // One control command (a JSON object as text); null when the channel broke.
  Json::Value call(const std::string& command);
  // The recorded events of a kind.
  Json::Value events(const std::string& kind);

 private:
  std::unique_ptr<StandinProcess> process_;
  int port_ = 0;
  int control_fd_ = -1;
  std::string pending_;
};

}  // namespace test_support
