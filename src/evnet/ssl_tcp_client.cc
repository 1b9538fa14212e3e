/*
 * Ties TCPClientBase to SSLConnector and SSLTCPConn. OnConnect builds a fresh connector on the
 * loop thread; its report arrives in OnConnection, which wraps a success into the current
 * connection and a failure into a separate socketless one, both sent to the connection callback. A
 * closing connection clears conn_ through OnConnClosed and triggers a reconnect while
 * auto-reconnect is on. conn_ is shared with other threads under mutex_, and teardown detaches
 * every callback that points back at the client.
 */
#include "evnet/ssl_tcp_client.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <vector>

#include "evnet/event_loop.h"
#include "evnet/log.h"
#include "evnet/sockets.h"
#include "evnet/ssl_connector.h"

namespace evnet {

namespace {
// Process-wide ids taken only by successful connections; failed reports use id 0.
std::atomic<uint64_t> g_next_conn_id{0};
}  // namespace

SSLTCPClient::SSLTCPClient(EventLoop* loop, const std::string& remote_addr, const std::string& name,
                           const std::string& ca_file)
    : TCPClientBase(loop, remote_addr, name), ca_file_(ca_file) {}

SSLTCPClient::~SSLTCPClient() {
  VLOG(1) << "evnet::SSLTCPClient::~SSLTCPClient this=" << this << " ";
  // Turned off first so a close reported during teardown does not start a reconnect.
  auto_reconnect_.store(false);
  SSLTCPConnPtr conn;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Swapped out under the lock, then changed outside it.
    conn.swap(conn_);
  }
  // A connection the caller still holds must not call back into this client.
  if (conn) conn->SetCloseCallback(SSLCloseCallback());
  if (connector_) connector_->SetNewConnectionCallback(NewConnectionCallback());
  connector_.reset();
}

std::string SSLTCPClient::DefaultCAFile() {
  std::vector<char> buf(4096);
  // readlink does not terminate the text, so its returned length is used; if it fails, a path
  // relative to the current folder is the fallback.
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return "serverca.pem";
  std::string path(buf.data(), static_cast<size_t>(n));
  // "/opt/app/bin/server" gives "/opt/app/bin/serverca.pem".
  return path.substr(0, path.rfind('/') + 1) + "serverca.pem";
}

void SSLTCPClient::SetConnectionCallback(const SSLConnectionCallback& cb) {
  conn_fn_ = cb;
  std::lock_guard<std::mutex> lock(mutex_);
  // Also applied to a connection that already exists.
  if (conn_) conn_->SetConnectionCallback(cb);
}

SSLTCPConnPtr SSLTCPClient::conn() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return conn_;
}

void SSLTCPClient::OnConnect() {
  std::weak_ptr<void> alive = alive_token();
  // Runs on the loop thread and does nothing if the client was destroyed before the task ran; each
  // call replaces any previous connector.
  loop_->RunInLoop([this, alive] {
    if (alive.expired()) return;
    connector_ = std::make_shared<SSLConnector>(loop_, this, ca_file_);
    connector_->SetNewConnectionCallback(
        [this](int sockfd, const std::string& laddr) { OnConnection(sockfd, laddr); });
    connector_->Start();
  });
}

void SSLTCPClient::OnConnection(int sockfd, const std::string& laddr) {
  if (sockfd < 0) {
    int err = connector_ ? connector_->last_error() : 0;
    VLOG(1) << "evnet::SSLTCPClient::OnConnection this=" << this << " Failed to connect to " << remote_addr_
              << ". errno=" << err << " " << sockets::ErrorText(err);
    // The failure report carries no session, socket -1 and id 0, and is never stored in conn_.
    auto failed = std::make_shared<SSLTCPConn>(nullptr, loop_, std::string(), -1, laddr, remote_addr_, 0);
    if (conn_fn_) conn_fn_(failed);
    return;
  }
  VLOG(1) << "evnet::SSLTCPClient::OnConnection this=" << this << " Successfully connected to " << remote_addr_;
  // ssl() transfers the session to the new connection, so Established's later reset frees nothing.
  auto conn = std::make_shared<SSLTCPConn>(connector_->ssl(), loop_, name_, sockfd, laddr, remote_addr_,
                                           g_next_conn_id.fetch_add(1));
  conn->SetMessageCallback(msg_fn_);
  conn->SetConnectionCallback(conn_fn_);
  conn->SetCloseCallback([this](const SSLTCPConnPtr& c) { OnConnClosed(c); });
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Stored before the callback runs so conn() already returns it from inside the callback.
    conn_ = conn;
  }
  conn->OnAttachedToLoop();  // connected, reading
  if (conn_fn_) conn_fn_(conn);
}

void SSLTCPClient::OnConnClosed(const SSLTCPConnPtr& conn) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the current connection is cleared, so a late close of an older one cannot drop a newer
    // one.
    if (conn_ == conn) conn_.reset();
  }
  if (auto_reconnect_.load()) Reconnect();
}

void SSLTCPClient::OnDisconnect() {
  SSLTCPConnPtr conn = this->conn();
  if (conn) {
    VLOG(1) << "evnet::SSLTCPClient::OnDisconnect this=" << this << " Close the TCPConn " << conn.get()
              << " status=" << conn->StatusToString();
    conn->Close();
  }
  if (connector_) {
    // Only a connector mid-attempt is cancelled; its ECANCELED report arrives here as a failed
    // connection.
    if (connector_->IsConnected() || connector_->IsDisconnected()) {
      VLOG(1) << "evnet::SSLTCPClient::OnDisconnect this=" << this
                << " Nothing to do with connector_, Connector::status=" << connector_->status();
    } else {
      connector_->Cancel();
    }
    connector_.reset();
  }
}

void SSLTCPClient::OnRelease() {
  std::lock_guard<std::mutex> lock(mutex_);
  // A connection still closing must not call OnConnClosed on a client being released.
  if (conn_ && conn_->IsDisconnecting()) conn_->SetCloseCallback(SSLCloseCallback());
  conn_.reset();
}

}  // namespace evnet
