/*
 * Deleters for the OpenSSL and libevent DNS handles, and ScopedFd's reset.
 */
#include "evnet/handles.h"

#include <event2/dns.h>
#include <openssl/ssl.h>
#include <unistd.h>

namespace evnet {

void SslDeleter::operator()(ssl_st* ssl) const { SSL_free(ssl); }
void SslCtxDeleter::operator()(ssl_ctx_st* ctx) const { SSL_CTX_free(ctx); }
void EvdnsBaseDeleter::operator()(evdns_base* base) const { evdns_base_free(base, 0); }

void ScopedFd::reset(int fd) {
  // The held descriptor, if any, is closed before the new one is taken.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

}  // namespace evnet
