/*
 * Drives one TLS connection attempt through kDisconnected, kDNSResolving, kDNSResolved,
 * kConnecting and finally kConnected. Start arms a time-out covering the whole attempt, then
 * either connects straight to an IP literal or resolves the host first; Connect issues a
 * non-blocking connect and waits for writability, OnConnectWritable checks the result and starts
 * TLS, and ContinueHandshake runs on socket events until SSL_connect completes and Established
 * hands socket and session to the callback. Every failure goes through HandleError, which releases
 * the attempt, reports a socket of -1 and may schedule Start again. Timer and resolver callbacks
 * hold weak references; the retry task holds a strong one.
 */
#include "evnet/ssl_connector.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "evnet/dns_resolver.h"
#include "evnet/event_loop.h"
#include "evnet/event_watcher.h"
#include "evnet/fd_channel.h"
#include "evnet/invoke_timer.h"
#include "evnet/log.h"
#include "evnet/sockets.h"
#include "evnet/tcp_client_base.h"
#include "evnet/tls_errors.h"

namespace evnet {

SSLConnector::SSLConnector(EventLoop* loop, TCPClientBase* owner, const std::string& ca_file)
    : loop_(loop),
      owner_(owner),
      owner_alive_(owner->alive_token()),
      remote_addr_(owner->remote_addr()),
      timeout_(owner->connecting_timeout()),
      reconnect_interval_(owner->reconnect_interval()),
      dns_server_(owner->dns_server()) {
  // Stays zero when the address cannot be split; Start then reports EINVAL because remote_host_ is
  // empty.
  memset(&raddr_, 0, sizeof(raddr_));
  if (sockets::SplitHostPort(remote_addr_, remote_host_, remote_port_)) {
    raddr_ = sockets::ParseFromIPPort(remote_addr_);
    // Only an address that parsed into non-zero storage counts as an IP literal; a host name
    // leaves raddr_ zero until DNS fills it.
    host_is_ip_ = !sockets::IsZeroAddress(raddr_);
  }
  InitSSLCtx(ca_file);
  EVNET_TRACE << "raddr=" << remote_addr_;
}

// Releases the same resources as ReleaseAttempt, but frees the channel at once instead of after a
// queued task.
SSLConnector::~SSLConnector() {
  EVNET_TRACE << "status=" << StatusToString();
  if (dns_resolver_) dns_resolver_->Cancel();
  dns_resolver_.reset();
  timer_.reset();
  if (chan_) chan_->Close();
  chan_.reset();
  ssl_.reset();
  if (fd_ >= 0) {
    EVNET_TRACE << "close(" << fd_ << ")";
    ::close(fd_);
    fd_ = -1;
  }
}

std::string SSLConnector::StatusToString() const {
  switch (status_) {
    case kDisconnected: return "kDisconnected";
    case kDNSResolving: return "kDNSResolving";
    case kDNSResolved: return "kDNSResolved";
    case kConnecting: return "kConnecting";
    case kConnected: return "kConnected";
  }
  return "Unknown";
}

void SSLConnector::InitSSLCtx(const std::string& ca_file) {
  // No clean-up at exit: a client owned by a static object (the messaging library's
  // singleton) frees its TLS objects in a later exit handler than OpenSSL's own, and
  // OpenSSL must not be torn down under it.
  OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT, nullptr);
  ERR_clear_error();
  // ssl_ctx_ is set only once the CA file has loaded; on any earlier failure it stays empty and
  // BeginHandshake fails with ssl_err_code_ -1.
  SslCtxPtr ctx(SSL_CTX_new(TLS_client_method()));
  if (!ctx) {
    EVNET_LOG(ERROR) << "SSL_CTX_new failed:" << internal::DrainTlsErrors();
    return;
  }
  // With SSL_VERIFY_PEER the handshake fails unless the server's chain verifies against the CA
  // file.
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, SSL_CTX_get_verify_callback(ctx.get()));
  if (SSL_CTX_load_verify_locations(ctx.get(), ca_file.c_str(), nullptr) != 1) {
    EVNET_LOG(ERROR) << "SSL_CTX_set_verify failed:" << internal::DrainTlsErrors() << " ca_file=" << ca_file;
    return;
  }
  SSL_CTX_set_options(ctx.get(), SSL_OP_ALL);
  SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
  ssl_ctx_ = std::move(ctx);
}

void SSLConnector::Start() {
  EVNET_INFO << "Try to connect " << remote_addr_ << " status=" << StatusToString();
  ssl_err_code_ = 0;
  last_error_ = 0;
  // Clears what a previous attempt left, since a retry calls Start again on the same object.
  ReleaseAttempt();

  // shared_from_this requires the connector to be owned by a shared_ptr before Start runs.
  std::weak_ptr<SSLConnector> weak = shared_from_this();
  // The timer spans DNS, TCP connect and handshake together; the weak reference makes a late
  // firing do nothing once the connector is gone.
  timer_ = std::make_unique<TimerEventWatcher>(loop_, [weak] {
    if (auto self = weak.lock()) self->OnConnectTimeout();
  }, timeout_);
  timer_->Init();
  timer_->AsyncWait();

  if (host_is_ip_) {
    Connect();
    return;
  }
  if (remote_host_.empty()) {
    EVNET_LOG(ERROR) << "bad remote address " << remote_addr_;
    HandleError(EINVAL);
    return;
  }
  EVNET_INFO << "The remote address " << remote_addr_ << " is a host, try to resolve its IP address.";
  status_ = kDNSResolving;
  // The resolver gets the same time-out; the outer timer still bounds the total.
  dns_resolver_ = std::make_shared<DNSResolver>(
      loop_, remote_host_, timeout_,
      [weak](const std::vector<struct in_addr>& addrs) {
        if (auto self = weak.lock()) self->OnDNSResolved(addrs);
      },
      dns_server_);
  dns_resolver_->Start();
}

void SSLConnector::OnDNSResolved(const std::vector<struct in_addr>& addrs) {
  EVNET_TRACE << "addrs.size=" << addrs.size();
  // Drops a result that arrives after a time-out or Cancel has moved the state on.
  if (status_ != kDNSResolving) return;
  // Moved out so ReleaseAttempt no longer cancels it, yet kept alive until this callback, which it
  // is running, returns.
  auto resolver = std::move(dns_resolver_);
  if (addrs.empty()) {
    LOG(ERROR) << "this=" << this << " DNS Resolve failed. host=" << remote_host_;
    HandleError(EHOSTUNREACH);
    return;
  }
  // Only the first returned IPv4 address is tried, with the port from the original address.
  memset(&raddr_, 0, sizeof(raddr_));
  auto* sin = reinterpret_cast<struct sockaddr_in*>(&raddr_);
  sin->sin_family = AF_INET;
  sin->sin_port = htons(static_cast<uint16_t>(remote_port_));
  sin->sin_addr = addrs.front();
  status_ = kDNSResolved;
  Connect();
}

void SSLConnector::Connect() {
  EVNET_TRACE << remote_addr_ << " status=" << StatusToString();
  fd_ = sockets::CreateSocket();
  if (fd_ < 0) {
    // CreateSocket keeps errno intact across its logging, so the socket error is what gets
    // reported.
    HandleError(errno);
    return;
  }
  if (!sockets::SetNonBlocking(fd_)) {
    HandleError(errno);
    return;
  }
  // The owner is dereferenced only while its alive token holds.
  if (!owner_alive_.expired() && !owner_->local_addr().empty()) {
    struct sockaddr_storage local = sockets::ParseFromIPPort(owner_->local_addr());
    if (::bind(fd_, reinterpret_cast<struct sockaddr*>(&local), sizeof(struct sockaddr_in)) != 0) {
      int err = errno;
      LOG(ERROR) << "bind failed, errno=" << err << " " << sockets::ErrorText(err);
      HandleError(err);
      return;
    }
  }
  int rc = ::connect(fd_, reinterpret_cast<struct sockaddr*>(&raddr_), sizeof(struct sockaddr_in));
  // EINPROGRESS is the normal answer of a non-blocking connect; EINTR is treated the same, and the
  // outcome is read later through SO_ERROR.
  if (rc != 0 && errno != EINPROGRESS && errno != EINTR) {
    HandleError(errno);
    return;
  }
  status_ = kConnecting;
  chan_ = std::make_unique<FdChannel>(loop_, fd_, false, true);
  EVNET_TRACE << "new FdChannel p=" << chan_.get() << " fd=" << fd_;
  // Writability is how the loop reports that the connect finished, whether it succeeded or not.
  chan_->SetWriteCallback([this] { OnConnectWritable(); });
  chan_->AttachToLoop();
}

void SSLConnector::OnConnectWritable() {
  EVNET_TRACE << remote_addr_ << " status=" << StatusToString();
  if (status_ != kConnecting) {
    VLOG(1) << "fd=" << fd_ << " remote_addr=" << remote_addr_ << " receive write event when socket is closed";
    return;
  }
  int err = 0;
  socklen_t len = sizeof(err);
  // SO_ERROR holds the connect's result: 0 on success, else its errno, e.g. ECONNREFUSED.
  if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0) {
    err = errno;
    LOG(ERROR) << "getsockopt failed err=" << err << " " << sockets::ErrorText(err);
  }
  if (err != 0) {
    HandleError(err);
    return;
  }
  // A session that cannot be set up is reported as EPROTO, with ssl_err_code_ telling which step
  // failed.
  if (!BeginHandshake()) {
    LOG(ERROR) << "ssl_connect err:" << ssl_err_code_ << " " << internal::DrainTlsErrors();
    HandleError(EPROTO);
    return;
  }
  chan_->SetReadCallback([this] { ContinueHandshake(); });
  chan_->SetWriteCallback([this] { ContinueHandshake(); });
  // Called at once because the socket is already writable and the ClientHello can go out now.
  ContinueHandshake();
}

bool SSLConnector::BeginHandshake() {
  if (!ssl_ctx_) {
    ssl_err_code_ = -1;
    return false;
  }
  ssl_.reset(SSL_new(ssl_ctx_.get()));
  if (!ssl_) {
    ssl_err_code_ = -1;
    return false;
  }
  SSL_set_mode(ssl_.get(), SSL_MODE_AUTO_RETRY | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER | SSL_MODE_ENABLE_PARTIAL_WRITE);
  // One read() takes whatever the socket holds instead of a record header and then its
  // body; the connection's reader asks SSL_has_pending for what is left inside.
  SSL_set_read_ahead(ssl_.get(), 1);
  if (SSL_set_fd(ssl_.get(), fd_) != 1) {
    ssl_err_code_ = -2;
    return false;
  }
  // The peer must prove it is the host we were asked to reach.
  bool ok;
  // An IP literal is matched against the certificate's IP entries; a name is matched against its
  // host names and also sent as SNI.
  if (host_is_ip_) {
    ok = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_.get()), remote_host_.c_str()) == 1;
  } else {
    ok = SSL_set1_host(ssl_.get(), remote_host_.c_str()) == 1 &&
         SSL_set_tlsext_host_name(ssl_.get(), remote_host_.c_str()) == 1;
  }
  if (!ok) {
    ssl_err_code_ = -1;
    return false;
  }
  SSL_set_connect_state(ssl_.get());
  return true;
}

void SSLConnector::ContinueHandshake() {
  // Ignores events that arrive after a failure or Cancel has released the attempt.
  if (status_ != kConnecting || !ssl_) return;
  // Cleared so SSL_get_error and the errno read below reflect only this SSL_connect call.
  ERR_clear_error();
  errno = 0;
  int rc = SSL_connect(ssl_.get());
  if (rc == 1) {
    Established();
    return;
  }
  int kind = SSL_get_error(ssl_.get(), rc);
  // Only readability is watched while OpenSSL waits for the server; a socket that stays writable
  // would otherwise wake the loop again and again.
  if (kind == SSL_ERROR_WANT_READ) {
    chan_->DisableWriteEvent();
    chan_->EnableReadEvent();
    return;
  }
  if (kind == SSL_ERROR_WANT_WRITE) {
    chan_->DisableReadEvent();
    chan_->EnableWriteEvent();
    return;
  }
  // Saved before draining and logging can overwrite errno.
  int sys_err = errno;
  ssl_err_code_ = kind;
  std::string detail = internal::DrainTlsErrors();
  long verify = SSL_get_verify_result(ssl_.get());
  if (verify != X509_V_OK) {
    detail += std::string(detail.empty() ? "" : "; ") + "verify: " + X509_verify_cert_error_string(verify);
  }
  // One line per failed handshake, with everything OpenSSL queued.
  LOG(ERROR) << "ssl_connect err:" << kind << " remote=" << remote_addr_ << " " << detail;
  // A system-call failure with an errno reports that errno; everything else, a failed certificate
  // check included, becomes ECONNABORTED.
  HandleError(kind == SSL_ERROR_SYSCALL && sys_err != 0 ? sys_err : ECONNABORTED);
}

void SSLConnector::Established() {
  // Keeps the connector alive through the callback, in case it drops the last other reference.
  auto self = shared_from_this();
  // Read before fd_ is handed over and cleared.
  std::string laddr = sockets::ToIPPort(sockets::GetLocalAddr(fd_));
  if (timer_) {
    // The cancel callback is emptied first so cancelling the timer does not run it.
    timer_->SetCancelCallback(Functor());
    timer_->Cancel();
    timer_.reset();
  }
  // Inside the channel's own report: close it now, free it after the report.
  chan_->DisableAllEvent();
  chan_->Close();
  std::shared_ptr<FdChannel> done(std::move(chan_));
  loop_->QueueInLoop([done] {});
  // fd_ is cleared so neither ReleaseAttempt nor the destructor closes the socket now owned by the
  // callback.
  int fd = fd_;
  fd_ = -1;
  status_ = kConnected;
  EVNET_INFO << "connected to " << remote_addr_ << " fd=" << fd << " local=" << laddr;
  // The callback takes the session by calling ssl() while this runs.
  Report(fd, laddr);
  ssl_.reset();  // not taken by the owner: nobody will use it
}

void SSLConnector::OnConnectTimeout() {
  LOG(WARNING) << "this=" << this << " SSLConnector::OnConnectTimeout status=" << StatusToString() << " fd=" << fd_
               << " this=" << this;
  HandleError(ETIMEDOUT);
}

// Frees everything the current attempt holds without touching status_ or reporting; callers set
// the state themselves.
void SSLConnector::ReleaseAttempt() {
  if (dns_resolver_) {
    dns_resolver_->Cancel();
    dns_resolver_.reset();
  }
  if (timer_) {
    timer_->SetCancelCallback(Functor());
    timer_->Cancel();
    timer_.reset();
  }
  if (chan_) {
    // May run inside the channel's own report: free it after the report.
    chan_->DisableAllEvent();
    chan_->Close();
    std::shared_ptr<FdChannel> done(std::move(chan_));
    loop_->QueueInLoop([done] {});
  }
  ssl_.reset();
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

void SSLConnector::HandleError(int err) {
  // Keeps the connector alive while Report and ReleaseAttempt may drop other references to it.
  auto self = shared_from_this();
  last_error_ = err;
  LOG(ERROR) << "this=" << this << " status=" << StatusToString() << " fd=" << fd_ << " use_count=" << self.use_count()
             << " errno=" << err << " " << sockets::ErrorText(err) << " remote=" << remote_addr_;
  // Set first so events delivered during the release and report see the attempt as over.
  status_ = kDisconnected;
  ReleaseAttempt();
  Report(-1, std::string());
  if (OwnerWantsReconnect()) {
    EVNET_INFO << "loop=" << loop_ << " auto reconnect in " << reconnect_interval_.Seconds()
                    << "s thread=" << std::this_thread::get_id();
    // The task holds a strong reference, so the connector lives until it runs; it starts again
    // only if the owner still wants it and nothing has restarted it meanwhile. With a 3 s
    // interval, Start runs 3 s after the failure.
    loop_->RunAfter(reconnect_interval_, [self] {
      if (self->OwnerWantsReconnect() && self->status_ == kDisconnected) self->Start();
    });
  }
}

void SSLConnector::Cancel() {
  EVNET_INFO << "Cancel to connect " << remote_addr_ << " status=" << StatusToString();
  auto self = shared_from_this();
  // Only an attempt in progress is reported, as ECANCELED; a connected or idle connector is
  // released silently.
  bool attempting = status_ == kDNSResolving || status_ == kDNSResolved || status_ == kConnecting;
  ReleaseAttempt();
  status_ = kDisconnected;
  if (attempting) {
    last_error_ = ECANCELED;
    Report(-1, std::string());
  }
}

// Checks the alive token first so owner_ is never read after its owner is gone.
bool SSLConnector::OwnerWantsReconnect() const { return !owner_alive_.expired() && owner_->auto_reconnect(); }

void SSLConnector::Report(int sockfd, const std::string& laddr) {
  if (conn_fn_ && !owner_alive_.expired()) {
    // A copy is called so the callback may replace conn_fn_ during the call.
    NewConnectionCallback fn = conn_fn_;
    fn(sockfd, laddr);
  } else if (sockfd >= 0) {
    ::close(sockfd);
  }
}

}  // namespace evnet
