#pragma once

#include <memory>
#include <string>

#include "evnet/ssl_tcp_conn.h"
#include "evnet/tcp_client_base.h"

namespace evnet {

class EventLoop;
class SSLConnector;

// TLS client for one remote address ("host:port"; the host is an IP literal or
// a name). Keeps at most one connection, reconnects after a failed attempt or a
// dropped connection while auto-reconnect is on, and reports every change
// through the connection callback on the loop thread:
//   attempt succeeded  -> the new current connection, IsConnected()
//   attempt failed     -> a separate connection without socket, IsDisconnected()
//   connection closing -> the current connection, IsDisconnecting()
class SSLTCPClient : public TCPClientBase {
 public:
  // ca_file: PEM file of the CA the server's certificate must chain to.
  SSLTCPClient(EventLoop* loop, const std::string& remote_addr, const std::string& name,
               const std::string& ca_file = DefaultCAFile());
  ~SSLTCPClient() override;

  // "serverca.pem" in the folder of the running program (a trust anchor must
  // not follow the current folder).
  static std::string DefaultCAFile();

  void SetConnectionCallback(const SSLConnectionCallback& cb);
  void SetMessageCallback(const SSLMessageCallback& cb) { msg_fn_ = cb; }
  // Any thread.
  SSLTCPConnPtr conn() const;
  const std::string& ca_file() const { return ca_file_; }

  void OnConnection(int sockfd, const std::string& laddr) override;

 protected:
  void OnConnect() override;
  void OnDisconnect() override;
  void OnRelease() override;

 private:
  void OnConnClosed(const SSLTCPConnPtr& conn);

  std::shared_ptr<SSLConnector> connector_;
  SSLTCPConnPtr conn_;  // guarded by mutex_
  SSLConnectionCallback conn_fn_;
  SSLMessageCallback msg_fn_;
  std::string ca_file_;
};

}  // namespace evnet
