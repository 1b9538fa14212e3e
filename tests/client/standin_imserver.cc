#include "standin_imserver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <json/reader.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

#include "platform/paths.h"
#include "support/test_ca.h"

namespace test_support {
namespace {

// Invalid JSON gives a null value, the same answer call gives when the channel breaks.
Json::Value parse(const std::string& text) {
  Json::Value value;
  std::string errors;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) return Json::Value();
  return value;
}

}  // namespace

StandinImServer::StandinImServer() {
  const auto tls = EnsureSharedServerCertificates(platform::ExecutableDirectory(), "client_test_im_tls");
  if (!tls) return;
  const std::string& cert = tls->cert;
  const std::string& key = tls->key;

  process_ = std::make_unique<StandinProcess>("imserver.py",
                                              std::vector<std::string>{"--cert", cert, "--key", key});
  if (!process_->ready()) return;
  const Json::Value& ready = process_->info();
  const int control_port = ready["control_port"].asInt();

  control_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(control_port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(control_fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(control_fd_);
    control_fd_ = -1;
    return;
  }
  // port_ is set only after the control channel has connected, so running() needs both.
  port_ = ready["port"].asInt();
}

StandinImServer::~StandinImServer() {
  if (control_fd_ >= 0) ::close(control_fd_);
}

Json::Value StandinImServer::call(const std::string& command) {
  if (control_fd_ < 0) return Json::Value();
  const std::string line = command + "\n";
  // MSG_NOSIGNAL makes a closed peer return an error instead of raising SIGPIPE in the test; a
  // short send also counts as a broken channel.
  if (::send(control_fd_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
    return Json::Value();
  }
  for (;;) {
    // A line left in the buffer by an earlier read is answered before reading again.
    const auto end = pending_.find('\n');
    if (end != std::string::npos) {
      const std::string answer = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return parse(answer);
    }
    char buffer[4096];
    const ssize_t got = ::recv(control_fd_, buffer, sizeof(buffer), 0);
    // End of stream or an error gives null; bytes of a partial line stay in pending_.
    if (got <= 0) return Json::Value();
    pending_.append(buffer, static_cast<size_t>(got));
  }
}

Json::Value StandinImServer::events(const std::string& kind) {
  // Sends e.g. {"cmd": "events", "kind": "K"} for kind K and returns the answer's "events" member,
  // which is null when the call failed.
  return call(R"({"cmd": "events", "kind": ")" + kind + "\"}")["events"];
}

}  // namespace test_support
