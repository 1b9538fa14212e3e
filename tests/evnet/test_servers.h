// Loopback peers for the network tests, written with plain sockets and
// blocking OpenSSL, independently of the code under test.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace evnet_test {

// A TCP socket listening on 127.0.0.1 with a kernel-chosen port.
int ListenLoopback(int* port);
// A loopback port nobody listens on.
int RefusedPort();

// Accepts one connection at a time, performs the TLS handshake with the given
// certificate, then runs the session handler (which may read, write, close).
class TlsServer {
 public:
  using Session = std::function<void(SSL* ssl)>;
  TlsServer(const std::string& cert_file, const std::string& key_file, Session session);
  ~TlsServer();
  int port() const { return port_; }
  std::string addr() const { return "127.0.0.1:" + std::to_string(port_); }
  int handshakes() const { return handshakes_.load(); }
  std::string last_sni();

 private:
  void Serve();
  SSL_CTX* ctx_ = nullptr;
  Session session_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> handshakes_{0};
  std::mutex mu_;
  std::string last_sni_;
  std::thread thread_;
};

// Accepts connections (the kernel completes them) and never answers.
class Tarpit {
 public:
  Tarpit();
  ~Tarpit();
  int port() const { return port_; }
 private:
  int listen_fd_ = -1;
  int port_ = 0;
};

// Accepts, reads the first bytes of the client's handshake and closes.
class MidHandshakeCloser {
 public:
  MidHandshakeCloser();
  ~MidHandshakeCloser();
  int port() const { return port_; }
  int closed() const { return closed_.load(); }
 private:
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> closed_{0};
  std::thread thread_;
};

// A DNS server on UDP loopback: A records from its table, an empty answer for
// other types of a known name, NXDOMAIN for unknown names; or silence.
class FakeDns {
 public:
  explicit FakeDns(std::map<std::string, std::vector<std::string>> a_records, bool silent = false);
  ~FakeDns();
  std::string addr() const { return "127.0.0.1:" + std::to_string(port_); }
  int queries() const { return queries_.load(); }
 private:
  void Serve();
  std::map<std::string, std::vector<std::string>> records_;
  bool silent_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> queries_{0};
  std::thread thread_;
};

}  // namespace evnet_test
