// Owners of the C handles of the network layer.
#pragma once

#include <memory>

struct ssl_st;
struct ssl_ctx_st;
struct evdns_base;

namespace evnet {

struct SslDeleter { void operator()(ssl_st* ssl) const; };
struct SslCtxDeleter { void operator()(ssl_ctx_st* ctx) const; };
// Frees the DNS base without failing requests: callers free it only once its
// request has reported.
struct EvdnsBaseDeleter { void operator()(evdns_base* base) const; };

using SslPtr = std::unique_ptr<ssl_st, SslDeleter>;
using SslCtxPtr = std::unique_ptr<ssl_ctx_st, SslCtxDeleter>;
using EvdnsBasePtr = std::unique_ptr<evdns_base, EvdnsBaseDeleter>;

// A descriptor that is closed when its owner goes; -1 means none (0 is valid).
class ScopedFd {
 public:
  ScopedFd() = default;
  explicit ScopedFd(int fd) : fd_(fd) {}
  ~ScopedFd() { reset(); }
  ScopedFd(ScopedFd&& o) noexcept : fd_(o.release()) {}
  ScopedFd& operator=(ScopedFd&& o) noexcept { reset(o.release()); return *this; }
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  int get() const { return fd_; }
  int release() { int fd = fd_; fd_ = -1; return fd; }
  void reset(int fd = -1);
 private:
  int fd_ = -1;
};

}  // namespace evnet
