#include "test_servers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <stdexcept>

namespace evnet_test {
namespace {

// The zero-initialised sin_port asks the kernel for a free port, which getsockname then reads
// back. This function throws on failure and leaves listening to the caller.
int Bound(int type, int* port) {
  int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket");
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sin), sizeof(sin)) != 0) throw std::runtime_error("bind");
  socklen_t len = sizeof(sin);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&sin), &len);
  *port = ntohs(sin.sin_port);
  return fd;
}

// Waits for the descriptor to become readable; false on stop or time-out.
bool WaitReadable(int fd, const std::atomic<bool>& stop) {
  // The loop polls in 20 ms slices, so it sees stop within about one slice. A poll error or
  // timeout just polls again, so this returns false only once stop is set.
  while (!stop.load()) {
    pollfd p{fd, POLLIN, 0};
    int rc = ::poll(&p, 1, 20);
    if (rc > 0) return true;
  }
  return false;
}

}  // namespace

int ListenLoopback(int* port) {
  int fd = Bound(SOCK_STREAM, port);
  if (::listen(fd, 16) != 0) throw std::runtime_error("listen");
  return fd;
}

// The socket is bound and then closed without listening, so connecting to this port is refused
// while nothing else takes it.
int RefusedPort() {
  int port = 0;
  int fd = Bound(SOCK_STREAM, &port);
  ::close(fd);
  return port;
}

// ---------------------------------------------------------------------------

TlsServer::TlsServer(const std::string& cert_file, const std::string& key_file, Session session)
    : session_(std::move(session)) {
  ctx_ = SSL_CTX_new(TLS_server_method());
  if (!ctx_ || SSL_CTX_use_certificate_chain_file(ctx_, cert_file.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx_, key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
    throw std::runtime_error("TlsServer: cannot load certificate");
  }
  // The callback records the SNI host name, or "" when the client sent none, under mu_ because
  // last_sni() reads it from the test thread. It returns OK, so the handshake goes on whatever the
  // name.
  SSL_CTX_set_tlsext_servername_callback(ctx_, +[](SSL* ssl, int*, void* arg) -> int {
    auto* self = static_cast<TlsServer*>(arg);
    const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
    std::lock_guard<std::mutex> l(self->mu_);
    self->last_sni_ = name ? name : "";
    return SSL_TLSEXT_ERR_OK;
  });
  SSL_CTX_set_tlsext_servername_arg(ctx_, this);
  listen_fd_ = ListenLoopback(&port_);
  thread_ = std::thread([this] { Serve(); });
}

TlsServer::~TlsServer() {
  // Serve exits within one poll slice once stop_ is set, but a session that is still running holds
  // up the join until it returns.
  stop_ = true;
  thread_.join();
  ::close(listen_fd_);
  SSL_CTX_free(ctx_);
}

std::string TlsServer::last_sni() {
  std::lock_guard<std::mutex> l(mu_);
  return last_sni_;
}

void TlsServer::Serve() {
  while (WaitReadable(listen_fd_, stop_)) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // With a 200 ms receive timeout, SSL_read in a session returns instead of blocking; Echo's 25
    // idle reads come to about 5 s.
    timeval tv{0, 200 * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    SSL* ssl = SSL_new(ctx_);
    SSL_set_fd(ssl, fd);
    // A failed handshake is not counted and runs no session.
    if (SSL_accept(ssl) == 1) {
      ++handshakes_;
      if (session_) session_(ssl);
      SSL_shutdown(ssl);
    }
    // Clearing the thread's OpenSSL error queue keeps one connection's failure from showing up on
    // the next.
    ERR_clear_error();
    SSL_free(ssl);
    ::close(fd);
  }
}

// ---------------------------------------------------------------------------

Tarpit::Tarpit() { listen_fd_ = ListenLoopback(&port_); }
Tarpit::~Tarpit() { ::close(listen_fd_); }

MidHandshakeCloser::MidHandshakeCloser() {
  listen_fd_ = ListenLoopback(&port_);
  thread_ = std::thread([this] {
    while (WaitReadable(listen_fd_, stop_)) {
      int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      char buf[64];
      pollfd p{fd, POLLIN, 0};
      // Waiting up to 1 s for the first bytes makes the close land after the client has started
      // its handshake.
      if (::poll(&p, 1, 1000) > 0) (void)::recv(fd, buf, sizeof(buf), 0);  // part of the ClientHello
      ::close(fd);
      ++closed_;
    }
  });
}

MidHandshakeCloser::~MidHandshakeCloser() {
  stop_ = true;
  thread_.join();
  ::close(listen_fd_);
}

// ---------------------------------------------------------------------------

FakeDns::FakeDns(std::map<std::string, std::vector<std::string>> a_records, bool silent)
    : records_(std::move(a_records)), silent_(silent) {
  fd_ = Bound(SOCK_DGRAM, &port_);
  thread_ = std::thread([this] { Serve(); });
}

FakeDns::~FakeDns() {
  stop_ = true;
  thread_.join();
  ::close(fd_);
}

void FakeDns::Serve() {
  while (WaitReadable(fd_, stop_)) {
    unsigned char q[512];
    sockaddr_in from{};
    socklen_t from_len = sizeof(from);
    ssize_t n = ::recvfrom(fd_, q, sizeof(q), 0, reinterpret_cast<sockaddr*>(&from), &from_len);
    // Anything shorter than the 12-byte DNS header is dropped without being counted; in silent
    // mode a query is counted but never answered.
    if (n < 12) continue;
    ++queries_;
    if (silent_) continue;
    // Question: labels, then type and class.
    size_t pos = 12;
    std::string name;
    while (pos < static_cast<size_t>(n) && q[pos] != 0) {
      size_t len = q[pos++];
      if (pos + len > static_cast<size_t>(n)) break;
      if (!name.empty()) name += '.';
      for (size_t i = 0; i < len; ++i) name += static_cast<char>(std::tolower(q[pos + i]));
      pos += len;
    }
    // This skips the zero byte that ends the name; the 4 bytes after it hold the type and class.
    pos += 1;
    if (pos + 4 > static_cast<size_t>(n)) continue;
    int qtype = (q[pos] << 8) | q[pos + 1];
    size_t question_end = pos + 4;

    std::vector<unsigned char> r(q, q + question_end);
    r[2] = 0x81;  // response, recursion desired
    r[3] = 0x80;  // recursion available, NOERROR
    // The question count is kept; the answer, authority and additional counts start at zero.
    r[6] = r[7] = 0;
    r[8] = r[9] = r[10] = r[11] = 0;
    auto it = records_.find(name);
    if (it == records_.end()) {
      r[3] |= 3;  // NXDOMAIN
    } else if (qtype == 1) {
      r[7] = static_cast<unsigned char>(it->second.size());
      for (const auto& ip : it->second) {
        in_addr a{};
        inet_pton(AF_INET, ip.c_str(), &a);
        // Each answer is a pointer to the name at offset 12, then type A, class IN, TTL 60 and
        // length 4, followed by the address in network order. Two addresses give an answer count
        // of 2 and 32 appended bytes.
        const unsigned char rr[] = {0xc0, 0x0c, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4};
        r.insert(r.end(), rr, rr + sizeof(rr));
        const auto* b = reinterpret_cast<const unsigned char*>(&a.s_addr);
        r.insert(r.end(), b, b + 4);
      }
    }
    ::sendto(fd_, r.data(), r.size(), 0, reinterpret_cast<sockaddr*>(&from), from_len);
  }
}

}  // namespace evnet_test
