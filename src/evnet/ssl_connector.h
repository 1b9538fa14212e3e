#pragma once

#include <sys/socket.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <netinet/in.h>

#include "evnet/duration.h"
#include "evnet/handles.h"

namespace evnet {

class DNSResolver;
class EventLoop;
class FdChannel;
class TCPClientBase;
class TimerEventWatcher;

// (socket, local address); a socket of -1 reports a failed attempt.
using NewConnectionCallback = std::function<void(int sockfd, const std::string& laddr)>;

// Makes one verified TLS connection to its owner's remote address: resolves a
// host name, connects without blocking the loop, performs the TLS handshake
// (peer certificate checked against the CA file and the host name or IP), all
// within the owner's connecting time-out; then hands socket and session over.
// Every failed attempt is reported once and, while the owner's auto-reconnect
// is on, retried after its reconnect interval. Loop thread only.
class SSLConnector : public std::enable_shared_from_this<SSLConnector> {
 public:
  enum Status { kDisconnected = 0, kDNSResolving = 1, kDNSResolved = 2, kConnecting = 3, kConnected = 4 };

  SSLConnector(EventLoop* loop, TCPClientBase* owner, const std::string& ca_file);
  ~SSLConnector();

  void SetNewConnectionCallback(const NewConnectionCallback& cb) { conn_fn_ = cb; }
  void Start();
  void Cancel();

  // The session of a finished handshake; whoever takes it owns it.
  struct ssl_st* ssl() { return ssl_.release(); }
  bool IsConnected() const { return status_ == kConnected; }
  bool IsDisconnected() const { return status_ == kDisconnected; }
  Status status() const { return status_; }
  std::string StatusToString() const;
  // errno of the last failed attempt, and the TLS error kind (0 none, -1 no
  // context/session, -2 socket not attached, else SSL_get_error's value).
  int last_error() const { return last_error_; }
  int ssl_err_code() const { return ssl_err_code_; }

 private:
  void InitSSLCtx(const std::string& ca_file);
  void OnDNSResolved(const std::vector<struct in_addr>& addrs);
  void Connect();
  void OnConnectWritable();
  bool BeginHandshake();
  void ContinueHandshake();
  void Established();
  void OnConnectTimeout();
  void HandleError(int err);
  void ReleaseAttempt();
  bool OwnerWantsReconnect() const;
  void Report(int sockfd, const std::string& laddr);

  SslCtxPtr ssl_ctx_;
  SslPtr ssl_;
  Status status_ = kDisconnected;
  EventLoop* loop_;
  TCPClientBase* owner_;
  std::weak_ptr<void> owner_alive_;
  std::string remote_addr_;
  std::string remote_host_;
  int remote_port_ = 0;
  bool host_is_ip_ = false;
  struct sockaddr_storage raddr_;
  Duration timeout_;
  Duration reconnect_interval_;
  std::string dns_server_;
  int fd_ = -1;
  std::unique_ptr<FdChannel> chan_;
  std::unique_ptr<TimerEventWatcher> timer_;
  std::shared_ptr<DNSResolver> dns_resolver_;
  NewConnectionCallback conn_fn_;
  int ssl_err_code_ = 0;
  int last_error_ = 0;
};

}  // namespace evnet
