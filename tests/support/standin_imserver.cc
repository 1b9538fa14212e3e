#include "support/standin_imserver.h"

#include <arpa/inet.h>
#include <json/reader.h>
#include <json/writer.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "support/test_ca.h"

namespace test_support {
namespace {

Json::Value Parse(const std::string& text) {
  Json::Value value;
  std::string errors;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) return Json::Value();
  return value;
}

}  // namespace

StandinImServer::StandinImServer(const std::string& ca_folder, const std::string& name) {
  const auto tls = EnsureSharedServerCertificates(ca_folder, name);
  if (!tls) return;
  // The server's diagnostics stay on the test's stderr, beside the failure they explain.
  process_ = std::make_unique<StandinProcess>(
      "imserver.py",
      std::vector<std::string>{"--cert", tls->cert, "--key", tls->key, "--port", "0", "--control-port", "0"},
      std::string());
  // Without a READY line, port_ stays 0 and control_fd_ stays -1, so running() is false and call()
  // answers null.
  if (!process_->ready()) return;
  const Json::Value& ready = process_->info();
  const int control_port = ready["control_port"].asInt();

  control_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(control_port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // On a failed connect the descriptor is closed and reset to -1, so call() refuses and the
  // destructor does not close it again.
  if (::connect(control_fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(control_fd_);
    control_fd_ = -1;
    return;
  }
  // Set last, so running() holds only once the control channel works too.
  port_ = ready["port"].asInt();
}

StandinImServer::~StandinImServer() {
  if (control_fd_ >= 0) ::close(control_fd_);
}

Json::Value StandinImServer::call(const std::string& command) {
  if (control_fd_ < 0) return Json::Value();
  // One command per line: the test's layout newlines go.
  std::string line = command;
  for (char& ch : line) {
    if (ch == '\n') ch = ' ';
  }
  line += "\n";
  // MSG_NOSIGNAL makes a vanished server fail the send instead of raising SIGPIPE in the test
  // process; a short send counts as a broken channel.
  if (::send(control_fd_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
    return Json::Value();
  }
  // An answer may arrive split over several recv calls, or together with the start of the next
  // one, so whole lines are cut from pending_. Parse gives null for text that is not JSON.
  for (;;) {
    const auto end = pending_.find('\n');
    if (end != std::string::npos) {
      const std::string answer = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return Parse(answer);
    }
    char buffer[4096];
    const ssize_t got = ::recv(control_fd_, buffer, sizeof(buffer), 0);
    // Zero means the server closed the connection.
    if (got <= 0) return Json::Value();
    pending_.append(buffer, static_cast<size_t>(got));
  }
}

Json::Value StandinImServer::events(const std::string& kind) {
  return call(R"({"cmd": "events", "kind": ")" + kind + "\"}")["events"];
}

Json::Value StandinImServer::waitEvents(const std::string& kind, int count, double timeout_seconds) {
  Json::Value command;
  command["cmd"] = "wait";
  command["kind"] = kind;
  command["count"] = count;
  command["timeout"] = timeout_seconds;
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  Json::Value answer = call(Json::writeString(writer, command));
  // A failed or timed-out wait gives an empty array rather than null, so callers can count the
  // events either way.
  if (!answer["ok"].asBool()) return Json::Value(Json::arrayValue);
  return answer["events"];
}

}  // namespace test_support
