#pragma once

#include <functional>
#include <memory>

#include "evnet/tcp_conn.h"

struct ssl_st;

namespace evnet {

class SSLTCPConn;
using SSLTCPConnPtr = std::shared_ptr<SSLTCPConn>;
using SSLConnectionCallback = std::function<void(const SSLTCPConnPtr&)>;
using SSLMessageCallback = std::function<void(const SSLTCPConnPtr&, Buffer*)>;
using SSLCloseCallback = std::function<void(const SSLTCPConnPtr&)>;
using SSLWriteCompleteCallback = std::function<void(const SSLTCPConnPtr&)>;
using SSLHighWaterMarkCallback = std::function<void(const SSLTCPConnPtr&, size_t)>;

// A TCP connection whose bytes go through a TLS session it owns. A connection
// made to report a failed attempt has no session and no socket.
class SSLTCPConn : public TCPConn {
 public:
  SSLTCPConn(ssl_st* ssl, EventLoop* loop, const std::string& name, int fd, const std::string& laddr,
             const std::string& raddr, uint64_t id);
  ~SSLTCPConn() override;

  void SetConnectionCallback(const SSLConnectionCallback& cb) { conn_fn_ = cb; }
  void SetMessageCallback(const SSLMessageCallback& cb) { msg_fn_ = cb; }
  void SetCloseCallback(const SSLCloseCallback& cb) { close_fn_ = cb; }
  void SetWriteCompleteCallback(const SSLWriteCompleteCallback& cb) { write_complete_fn_ = cb; }
  void SetHighWaterMarkCallback(const SSLHighWaterMarkCallback& cb) { high_water_mark_fn_ = cb; }

  // Bytes one read pass takes at most before the loop serves its other work (1 MiB).
  // Loop thread.
  static constexpr size_t kDefaultReadBudget = 1024 * 1024;
  void set_read_budget(size_t bytes) { read_budget_ = bytes; }

 protected:
  ssize_t RawSend(const void* data, size_t len) override;
  ssize_t RawRecv(int* err) override;
  void NotifyMessage() override;
  bool HasBufferedInput() const override;
  void OnClose() override;
  void NotifyWriteComplete() override;
  void NotifyHighWaterMark(size_t remaining, size_t queued) override;

 private:
  SSLTCPConnPtr self();

  ssl_st* ssl_;
  bool ssl_failed_ = false;  // after a fatal TLS error no close_notify may be sent
  size_t read_budget_ = kDefaultReadBudget;
  SSLConnectionCallback conn_fn_;
  SSLMessageCallback msg_fn_;
  SSLCloseCallback close_fn_;
  SSLWriteCompleteCallback write_complete_fn_;
  SSLHighWaterMarkCallback high_water_mark_fn_;
};

}  // namespace evnet
