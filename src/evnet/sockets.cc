/*
 * Thin helpers over POSIX sockets and libevent's address utilities: error text, IPv4 socket
 * creation with standard options, parsing "host:port" into a sockaddr_storage and formatting one
 * back, option setters and a one-time SIGPIPE ignore. Every parse or lookup failure leaves the
 * storage all zero, so IsZeroAddress is how callers of the value-returning ParseFromIPPort or
 * GetLocalAddr tell failure apart. Failures are logged here and reported through the return value
 * and errno.
 */
#include "evnet/sockets.h"

#include <arpa/inet.h>
#include <event2/util.h>
#include <netinet/in.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include <glog/logging.h>

namespace evnet {
namespace sockets {

std::string ErrorText(int err) {
  char buf[256];
  // GNU strerror_r: returns the text, which may or may not live in buf.
  const char* text = strerror_r(err, buf, sizeof(buf));
  // A null result from strerror_r becomes an empty string rather than a crash.
  return text ? std::string(text) : std::string();
}

bool IsRetryable(int err) {
  // ETIMEDOUT is not here: on Linux a socket call reports it when the connection
  // itself timed out (keep-alive, retransmission), and retrying would wait forever.
  return err == EAGAIN || err == EWOULDBLOCK || err == EINTR;
}

int CreateSocket() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    int err = errno;
    // Logging may itself overwrite errno, so the saved value is put back for callers that read
    // errno after a -1.
    LOG(ERROR) << "socket error " << ErrorText(err);
    errno = err;
    return -1;
  }
  // Failures of these two options are only logged; the socket is still returned.
  SetKeepAlive(fd, true);
  SetReuseAddr(fd);
  return fd;
}

bool SplitHostPort(const std::string& address, std::string& host, int& port) {
  if (address.empty()) return false;
  // The last colon is taken, so "[::1]:443" splits before the port and not inside the IPv6
  // address.
  size_t colon = address.rfind(':');
  if (colon == std::string::npos) {
    LOG(ERROR) << "Address specified error " << address << ". Cannot find ':'";
    return false;
  }
  // A trailing colon with no port, as in "host:", is refused.
  if (colon == address.size() - 1) return false;
  // A port beyond 65535 would silently become another port: refuse it.
  long value = 0;
  // Digits are read up to the first non-digit and the rest is ignored: "h:80x" gives port 80, and
  // "h:x" gives port 0 and still succeeds.
  for (size_t i = colon + 1; i < address.size() && address[i] >= '0' && address[i] <= '9'; ++i) {
    value = value * 10 + (address[i] - '0');
    if (value > 65535) {
      LOG(ERROR) << "Address specified error " << address << ". Port out of range";
      return false;
    }
  }
  port = static_cast<int>(value);
  // host is written before the bracket check, so on that failure it may already hold the
  // unbracketed text.
  host = address.substr(0, colon);
  // Brackets are removed: "[::1]:443" yields host "::1" and port 443.
  if (!host.empty() && host.front() == '[') {
    if (host.back() != ']') {
      LOG(ERROR) << "Address specified error " << address << ". '[' ']' is not pair.";
      return false;
    }
    host = host.substr(1, host.size() - 2);
  }
  if (!host.empty() && host.back() == ']') host.pop_back();
  return true;
}

bool ParseFromIPPort(const std::string& address, struct sockaddr_storage& ss) {
  memset(&ss, 0, sizeof(ss));
  std::string host;
  int port = 0;
  if (!SplitHostPort(address, host, port)) return false;
  int family = host.find(':') != std::string::npos ? AF_INET6 : AF_INET;
  void* dst;
  if (family == AF_INET) {
    dst = &reinterpret_cast<struct sockaddr_in*>(&ss)->sin_addr;
  } else {
    dst = &reinterpret_cast<struct sockaddr_in6*>(&ss)->sin6_addr;
  }
  // Cleared so a negative result with errno still 0 can be told apart from a real system error.
  errno = 0;
  int rc = evutil_inet_pton(family, host.c_str(), dst);
  // A result of 0 means the text is no IP literal, e.g. "example.com:443"; the storage is zeroed
  // again so IsZeroAddress sees the failure.
  if (rc == 0) {
    VLOG(1) << "ParseFromIPPort evutil_inet_pton (AF_INET '" << host << "', ...) rc=0. " << host
              << " is not a valid IP address. Maybe it is a hostname.";
    memset(&ss, 0, sizeof(ss));
    return false;
  }
  if (rc < 0) {
    int err = errno;
    if (err == 0) {
      VLOG(1) << "[" << host << "] is not a IP address. Maybe it is a hostname.";
    } else {
      LOG(WARNING) << "ParseFromIPPort evutil_inet_pton (AF_INET, '" << host << "', ...) failed : " << ErrorText(err);
    }
    memset(&ss, 0, sizeof(ss));
    return false;
  }
  if (family == AF_INET) {
    auto* sin = reinterpret_cast<struct sockaddr_in*>(&ss);
    sin->sin_family = AF_INET;
    sin->sin_port = htons(static_cast<uint16_t>(port));
  } else {
    auto* sin6 = reinterpret_cast<struct sockaddr_in6*>(&ss);
    sin6->sin6_family = AF_INET6;
    sin6->sin6_port = htons(static_cast<uint16_t>(port));
  }
  return true;
}

struct sockaddr_storage ParseFromIPPort(const std::string& address) {
  struct sockaddr_storage ss;
  // The result is ignored; the first overload zeroes ss on every failure, so an all-zero result
  // means failure.
  ParseFromIPPort(address, ss);
  return ss;
}

struct sockaddr_storage GetLocalAddr(int fd) {
  struct sockaddr_storage ss;
  memset(&ss, 0, sizeof(ss));
  socklen_t len = sizeof(ss);
  if (::getsockname(fd, reinterpret_cast<struct sockaddr*>(&ss), &len) != 0) {
    int err = errno;
    LOG(ERROR) << "GetLocalAddr:" << ErrorText(err);
    memset(&ss, 0, sizeof(ss));
  }
  return ss;
}

std::string ToIPPort(const struct sockaddr_storage& ss) {
  if (ss.ss_family == AF_INET) {
    const auto* sin = reinterpret_cast<const struct sockaddr_in*>(&ss);
    char buf[INET_ADDRSTRLEN] = {};
    if (!evutil_inet_ntop(AF_INET, &sin->sin_addr, buf, sizeof(buf))) return std::string();
    return std::string(buf) + ":" + std::to_string(ntohs(sin->sin_port));
  }
  if (ss.ss_family == AF_INET6) {
    const auto* sin6 = reinterpret_cast<const struct sockaddr_in6*>(&ss);
    char buf[INET6_ADDRSTRLEN] = {};
    if (!evutil_inet_ntop(AF_INET6, &sin6->sin6_addr, buf, sizeof(buf))) return std::string();
    // IPv6 is bracketed, e.g. "[::1]:443", so SplitHostPort can parse the text back.
    return "[" + std::string(buf) + "]:" + std::to_string(ntohs(sin6->sin6_port));
  }
  // Also reached for the all-zero storage GetLocalAddr returns on failure, giving an empty string.
  LOG(ERROR) << "unknown socket family connected";
  return std::string();
}

// libevent returns a negative value on failure, so true means the flag is set.
bool SetNonBlocking(int fd) { return evutil_make_socket_nonblocking(fd) >= 0; }

void SetKeepAlive(int fd, bool on) {
  int v = on ? 1 : 0;
  if (::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &v, sizeof(v)) != 0) {
    int err = errno;
    LOG(ERROR) << "setsockopt(SO_KEEPALIVE) failed, errno=" << err << " " << ErrorText(err);
  }
}

void SetReuseAddr(int fd) {
  int v = 1;
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &v, sizeof(v)) != 0) {
    int err = errno;
    LOG(ERROR) << "setsockopt(SO_REUSEADDR) failed, errno=" << err << " " << ErrorText(err);
  }
}

ssize_t ReadV(int fd, const struct iovec* iov, int count) { return ::readv(fd, iov, count); }

// MSG_NOSIGNAL applies per call, independent of IgnoreSigPipe.
ssize_t Send(int fd, const void* data, size_t len) { return ::send(fd, data, len, MSG_NOSIGNAL); }

bool IsZeroAddress(const struct sockaddr_storage& ss) {
  const auto* p = reinterpret_cast<const unsigned char*>(&ss);
  // Every byte is checked, padding included, so only a fully zeroed storage counts.
  for (size_t i = 0; i < sizeof(ss); ++i) {
    if (p[i] != 0) return false;
  }
  return true;
}

void IgnoreSigPipe() {
  static std::once_flag once;
  // The handler is process-wide and installed once, however many clients call this.
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

}  // namespace sockets
}  // namespace evnet
