#include "quorlin/im_standin.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "support/test_ca.h"

namespace quorlin_test {

namespace {

// A parse error gives a null value instead of an exception, so callers see the same null as for a
// broken channel.
Json::Value ParseJson(const std::string& text) {
  Json::CharReaderBuilder builder;
  Json::Value value;
  std::string errors;
  std::istringstream in(text);
  if (!Json::parseFromStream(builder, in, &value, &errors)) return Json::Value();
  return value;
}

}  // namespace

TlsFiles EnsureTestCertificates(const std::string& dir) {
  // A missing result becomes an exception, so a test cannot go on without certificate files.
  const auto files = test_support::EnsureSharedServerCertificates(dir, "quorlin_test_tls");
  if (!files) throw std::runtime_error("cannot make the test certificates or serverca.pem");
  return TlsFiles{files->cert, files->key};
}

ImStandin::ImStandin(const TlsFiles& tls) {
  // The server's diagnostics stay on the test's stderr, beside the failure they explain.
  process_ = std::make_unique<test_support::StandinProcess>(
      "imserver.py",
      std::vector<std::string>{"--cert", tls.server_cert, "--key", tls.server_key, "--port", "0", "--control-port",
                               "0"},
      std::string());
  // info() is read only after ready() holds; both ports were requested as "0", and the ports
  // actually in use come back in that info.
  if (!process_->ready()) throw std::runtime_error("the messaging stand-in did not start");
  const Json::Value& info = process_->info();
  port_ = info["port"].asInt();
  const int control_port = info["control_port"].asInt();

  // SOCK_CLOEXEC keeps this descriptor out of any program the test later starts with exec.
  control_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(control_port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A throwing constructor runs no destructor, so the socket must be closed here before the throw.
  if (::connect(control_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(control_fd_);
    throw std::runtime_error("cannot reach the stand-in's control port");
  }
}

ImStandin::~ImStandin() {
  if (control_fd_ >= 0) ::close(control_fd_);
}

Json::Value ImStandin::Call(const Json::Value& command) {
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  return Call(Json::writeString(writer, command));
}

Json::Value ImStandin::Call(const std::string& json_command) {
  // One command per line: the test's layout newlines go.
  std::string line = json_command;
  // A raw newline can only be whitespace between JSON tokens, because strings cannot contain one,
  // so a space keeps the meaning.
  for (char& ch : line) {
    if (ch == '\n') ch = ' ';
  }
  line += "\n";
  // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE; a short send is
  // treated as a broken channel.
  if (::send(control_fd_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
    return Json::Value();
  }
  size_t pos;
  // pending_ may already hold a complete line from an earlier recv that brought more than one
  // answer.
  while ((pos = pending_.find('\n')) == std::string::npos) {
    char buf[4096];
    ssize_t n = ::recv(control_fd_, buf, sizeof buf, 0);
    if (n <= 0) return Json::Value();
    pending_.append(buf, static_cast<size_t>(n));
  }
  std::string answer = pending_.substr(0, pos);
  // Only the answer and its newline are removed, so a following line stays for the next Call.
  pending_.erase(0, pos + 1);
  return ParseJson(answer);
}

Json::Value ImStandin::WaitEvents(const std::string& kind, int count, double timeout_seconds) {
  Json::Value command;
  command["cmd"] = "wait";
  command["kind"] = kind;
  command["count"] = count;
  command["timeout"] = timeout_seconds;
  Json::Value answer = Call(command);
  // A null answer from a broken channel also reads ok as false, so both time-out and a broken
  // channel give an empty array.
  if (!answer["ok"].asBool()) return Json::Value(Json::arrayValue);
  return answer["events"];
}

}  // namespace quorlin_test
