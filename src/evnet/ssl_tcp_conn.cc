#include "evnet/ssl_tcp_conn.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cerrno>

#include "evnet/event_loop.h"
#include "evnet/log.h"
#include "evnet/sockets.h"
#include "evnet/tls_errors.h"

namespace evnet {

namespace {
constexpr size_t kReadChunk = 128 * 1024;
}  // namespace

SSLTCPConn::SSLTCPConn(ssl_st* ssl, EventLoop* loop, const std::string& name, int fd, const std::string& laddr,
                       const std::string& raddr, uint64_t id)
    : TCPConn(loop, name, fd, laddr, raddr, id), ssl_(ssl) {
  EVNET_TRACE << "SSLTCPConn::[" << name << "] fd=" << fd << " addr=" << AddrToString();
}

SSLTCPConn::~SSLTCPConn() {
  EVNET_TRACE << "name=" << name() << " fd=" << fd_ << " type=0 status=" << StatusToString()
              << " addr=" << AddrToString();
  if (ssl_) {
    if (!ssl_failed_) SSL_shutdown(ssl_);
    SSL_free(ssl_);
    ssl_ = nullptr;
    ERR_clear_error();
  }
}

SSLTCPConnPtr SSLTCPConn::self() { return std::static_pointer_cast<SSLTCPConn>(shared_from_this()); }

ssize_t SSLTCPConn::RawSend(const void* data, size_t len) {
  if (!ssl_) {
    errno = ENOTCONN;
    return -1;
  }
  if (len == 0) return 0;
  ERR_clear_error();
  int n = SSL_write(ssl_, data, static_cast<int>(len));
  if (n > 0) return n;
  int kind = SSL_get_error(ssl_, n);
  if (kind == SSL_ERROR_WANT_WRITE || kind == SSL_ERROR_WANT_READ) {
    errno = EAGAIN;  // nothing written; the output buffer is tried again later
    return 0;
  }
  int err = kind == SSL_ERROR_SYSCALL && errno != 0 ? errno : ECONNRESET;
  ssl_failed_ = true;
  LOG(ERROR) << "!!!send failed, error code:" << kind << " " << internal::DrainTlsErrors();
  errno = err;
  return -1;
}

ssize_t SSLTCPConn::RawRecv(int* err) {
  if (!ssl_) {
    *err = ENOTCONN;
    return -1;
  }
  size_t total = 0;
  for (;;) {
    input_buffer_.EnsureWritableBytes(kReadChunk);
    ERR_clear_error();
    int n = SSL_read(ssl_, input_buffer_.WriteBegin(), static_cast<int>(kReadChunk));
    if (n > 0) {
      input_buffer_.WriteBytes(static_cast<size_t>(n));
      total += static_cast<size_t>(n);
      // Nothing left inside OpenSSL: the socket was drained by that read, or the level-
      // triggered loop reports what came since. Saves a read() that would only say EAGAIN.
      if (!SSL_has_pending(ssl_)) break;
      if (total >= read_budget_) {
        // Records read ahead from the socket stay inside OpenSSL, where no socket event
        // would ever report them: come back for them once the loop had its turn.
        after_read_ = AfterRead::kMoreBuffered;
        break;
      }
      continue;
    }
    int kind = SSL_get_error(ssl_, n);
    if (kind == SSL_ERROR_WANT_READ || kind == SSL_ERROR_WANT_WRITE) {
      if (total > 0) break;
      *err = EAGAIN;
      return -1;
    }
    const bool end = kind == SSL_ERROR_ZERO_RETURN || (kind == SSL_ERROR_SYSCALL && errno == 0);
    int failure = 0;
    if (!end) {
      failure = kind == SSL_ERROR_SYSCALL ? errno : ECONNRESET;
      ssl_failed_ = true;
      LOG(ERROR) << "recv data err,errcode:" << failure << " tls=" << kind << " " << internal::DrainTlsErrors();
    }
    if (total > 0) {
      // Deliver what came before; the connection ends right after (a dead TLS stream
      // gives no further socket event to notice it by).
      after_read_ = end ? AfterRead::kEnd : AfterRead::kError;
      after_read_errno_ = failure;
      break;
    }
    if (end) return 0;  // close_notify, or closed without it
    *err = failure;
    return -1;
  }
  EVNET_TRACE << "recv data len:" << total;
  return static_cast<ssize_t>(total);
}

bool SSLTCPConn::HasBufferedInput() const { return ssl_ && SSL_has_pending(ssl_) == 1; }

void SSLTCPConn::NotifyMessage() {
  if (msg_fn_) msg_fn_(self(), &input_buffer_);
}

void SSLTCPConn::OnClose() {
  auto me = self();
  if (conn_fn_) conn_fn_(me);
  if (close_fn_) close_fn_(me);
}

void SSLTCPConn::NotifyWriteComplete() {
  if (!write_complete_fn_) return;
  auto me = self();
  loop_->QueueInLoop([me] {
    if (me->write_complete_fn_) me->write_complete_fn_(me);
  });
}

void SSLTCPConn::NotifyHighWaterMark(size_t remaining, size_t queued) {
  if (!high_water_mark_fn_) return;
  if (queued + remaining >= high_water_mark() && queued < high_water_mark()) {
    auto me = self();
    size_t total = queued + remaining;
    loop_->QueueInLoop([me, total] {
      if (me->high_water_mark_fn_) me->high_water_mark_fn_(me, total);
    });
  }
}

}  // namespace evnet
