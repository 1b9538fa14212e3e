#include "standin_webapi.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <json/reader.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

extern char** environ;

namespace test_support {
namespace {

const std::string kStandinDir = std::string(KELVORA_SOURCE_DIR) + "/tools/standin";

size_t appendTo(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return count;
}

// Reads one line from the descriptor (byte by byte: the rest stays for nobody).
std::string readLine(int fd) {
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

}  // namespace

StandinWebApi::StandinWebApi() {
  const std::string certs = dir_.File("certs");
  const std::string make_ca = kStandinDir + "/testca.sh '" + certs + "' >/dev/null 2>&1";
  if (std::system(make_ca.c_str()) != 0) return;
  ca_file_ = certs + "/ca.pem";

  int out[2];
  if (::pipe(out) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const std::string log = dir_.File("webapi.log");
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string script = kStandinDir + "/webapi.py";
  std::string cert = certs + "/server.pem";
  std::string key = certs + "/server.key";
  const char* argv[] = {"python3", script.c_str(), "--cert", cert.c_str(), "--key", key.c_str(), nullptr};
  int spawned = posix_spawnp(&pid_, "python3", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    pid_ = -1;
    ::close(out[0]);
    return;
  }
  std::string line = readLine(out[0]);
  ::close(out[0]);
  if (line.rfind("READY ", 0) != 0) return;
  Json::Value ready;
  std::string errors;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  const std::string json = line.substr(6);
  if (reader->parse(json.data(), json.data() + json.size(), &ready, &errors)) port_ = ready["port"].asInt();
}

StandinWebApi::~StandinWebApi() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

ApiEndpoint StandinWebApi::endpoint() const {
  ApiEndpoint endpoint;
  endpoint.apiBaseUrl = baseUrl() + "/web.api";
  endpoint.signKey = "6b0d3f1e9a8c47d2b5e1c0a97f3d2e84";
  endpoint.caFile = ca_file_;
  return endpoint;
}

Json::Value StandinWebApi::control(const std::string& command) const {
  std::string body;
  CURL* curl = curl_easy_init();
  const std::string url = baseUrl() + "/__control";
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file_.c_str());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, command.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendTo);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
  curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  Json::Value state;
  std::string errors;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  reader->parse(body.data(), body.data() + body.size(), &state, &errors);
  return state;
}

Json::Value StandinWebApi::lastRequest() const {
  Json::Value requests = state()["requests"];
  return requests.empty() ? Json::Value() : requests[requests.size() - 1];
}

}  // namespace test_support
