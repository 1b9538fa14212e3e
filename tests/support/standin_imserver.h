// The project's stand-in messaging server (tools/standin/imserver.py) over TLS with the
// tests' CA, run as a subprocess for the life of the object, and its JSON-lines control
// channel.
#pragma once

#include <json/value.h>

#include <memory>
#include <string>

#include "support/standin_process.h"

namespace test_support {

class StandinImServer {
 public:
  // The CA is written as "serverca.pem" into `ca_folder`, the folder of the program that
  // loads the messaging library (which looks for it there), with the server's certificate
  // in <ca_folder>/<name>/; made once and shared by test processes running in parallel.
  StandinImServer(const std::string& ca_folder, const std::string& name);
  ~StandinImServer();
  StandinImServer(const StandinImServer&) = delete;
  StandinImServer& operator=(const StandinImServer&) = delete;

  bool running() const { return port_ != 0 && control_fd_ >= 0; }
  int port() const { return port_; }
  // One control command (a JSON object); null when the channel broke.
  Json::Value call(const std::string& command);
  // The recorded events of a kind.
  Json::Value events(const std::string& kind);
  // Waits until `count` events of `kind` exist; returns them (empty on time-out).
  Json::Value waitEvents(const std::string& kind, int count, double timeout_seconds = 60);

 private:
  std::unique_ptr<StandinProcess> process_;
  int port_ = 0;
  int control_fd_ = -1;
  std::string pending_;
};

}  // namespace test_support
