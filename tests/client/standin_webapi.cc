#include "standin_webapi.h"

#include <curl/curl.h>
#include <json/reader.h>

#include <memory>
#include <vector>

#include "support/test_ca.h"

namespace test_support {
namespace {

// libcurl write callback: each received chunk is appended to the std::string given as
// CURLOPT_WRITEDATA.
size_t appendTo(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return count;
}

}  // namespace

StandinWebApi::StandinWebApi() {
  const TestCA ca;
  // If the CA cannot be written, nothing is started: ca_file_ stays empty and running() is false.
  if (!ca.WriteCert(dir_.File("ca.pem"))) return;
  const PemFiles server = ca.IssueServer(dir_.path(), "server", {"localhost"}, {"127.0.0.1"});
  ca_file_ = dir_.File("ca.pem");
  process_ = std::make_unique<StandinProcess>(
      "webapi.py", std::vector<std::string>{"--cert", server.cert, "--key", server.key}, dir_.File("webapi.log"));
  if (process_->ready()) port_ = process_->info()["port"].asInt();
}

StandinWebApi::~StandinWebApi() = default;

ApiEndpoint StandinWebApi::endpoint() const {
  ApiEndpoint endpoint;
  endpoint.apiBaseUrl = baseUrl() + "/web.api";
  endpoint.signKey = "6b52d2ecb08a87f0ae2d1daa06261172";
  endpoint.caFile = ca_file_;
  return endpoint;
}

Json::Value StandinControl(const std::string& base_url, const std::string& ca_file, const std::string& command) {
  std::string body;
  CURL* curl = curl_easy_init();
  const std::string url = base_url + "/__control";
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file.c_str());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, command.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendTo);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  // A ten-second cap keeps a hung service from blocking the test.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
  // The transfer's result is not checked; on failure the body stays empty and no state is parsed
  // from it.
  curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  Json::Value state;
  std::string errors;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  reader->parse(body.data(), body.data() + body.size(), &state, &errors);
  return state;
}

Json::Value StandinWebApi::control(const std::string& command) const {
  return StandinControl(baseUrl(), ca_file_, command);
}

Json::Value StandinWebApi::lastRequest() const {
  Json::Value requests = state()["requests"];
  // Null when no request has been recorded, otherwise the array's final element.
  return requests.empty() ? Json::Value() : requests[requests.size() - 1];
}

}  // namespace test_support
