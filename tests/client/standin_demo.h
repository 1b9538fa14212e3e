// The whole stand-in service (tools/standin/demo.py) for one installation of the client,
// run as a subprocess for the life of the object.
#pragma once

#include <chrono>
#include <string>

#include "client/client_process.h"
#include "support/standin_process.h"

namespace client_test {

class DemoService {
 public:
  // It writes config.ini and serverca.pem into the installation and keeps its state in
  // a folder there. `log_path` receives its diagnostics and its web server's request
  // lines (empty: the test's own standard error). It starts several servers, so it gets
  // longer to come up than a single one.
  explicit DemoService(const Installation& installation, const std::string& log_path = std::string());
  bool ready() const { return process_.ready(); }
  // Waits until the web server has answered a GET of `path` with 200 (needs a log_path).
  bool WaitForPage(const std::string& path, std::chrono::milliseconds timeout) const;
  // How many times the web server has answered a GET of `path` with 200 so far.
  int PageRequests(const std::string& path) const;
  // The port on which the web server serves the same pages over plain http.
  int WebHttpPort() const { return process_.info()["web"]["http_port"].asInt(); }

 private:
  std::string log_path_;
  test_support::StandinProcess process_;
};

struct PageColour {
  int r = 0, g = 0, b = 0;
};
// The colour of the stand-in's page "/tabpage?n=K": hsl((K * 137) mod 360, 65 %, 45 %).
PageColour StandinTabPageColour(int n);

}  // namespace client_test
