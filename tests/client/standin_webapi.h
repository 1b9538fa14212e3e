#pragma once

#include <json/value.h>
#include <memory>
#include <string>

#include "client/logic/api_manager.h"
#include "support/standin_process.h"
#include "support/temp_directory.h"

namespace test_support {

// POSTs a control command (JSON text) to the stand-in web API at `base_url`, trusting
// `ca_file`, and answers its state afterwards ("{}" only reads it).
Json::Value StandinControl(const std::string& base_url, const std::string& ca_file,
                           const std::string& command = "{}");

// The project's stand-in web API (tools/standin/webapi.py) over HTTPS with a test CA
// made at start, run as a subprocess for the life of the object.
class StandinWebApi {
 public:
  StandinWebApi();
  ~StandinWebApi();
  StandinWebApi(const StandinWebApi&) = delete;
  StandinWebApi& operator=(const StandinWebApi&) = delete;

  bool running() const { return port_ != 0; }
  int port() const { return port_; }
  const std::string& caFile() const { return ca_file_; }
  std::string baseUrl() const { return "https://localhost:" + std::to_string(port_); }
  // Where a client reaches the API, trusting the test CA.
  ApiEndpoint endpoint() const;

  // POSTs a control command (JSON text) and answers the state afterwards.
  Json::Value control(const std::string& command) const;
  Json::Value state() const { return control("{}"); }
  // The last API request recorded (method, names, params, signature_ok).
  Json::Value lastRequest() const;

 private:
  TempDirectory dir_;
  std::string ca_file_;
  std::unique_ptr<StandinProcess> process_;
  int port_ = 0;
};

}  // namespace test_support
