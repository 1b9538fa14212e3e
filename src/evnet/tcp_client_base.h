#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "evnet/duration.h"

namespace evnet {

class EventLoop;

// Address, name, auto-reconnect flag and intervals of a client that keeps one
// connection to one remote address, with the connect / disconnect / reconnect
// frame. Destroy it on its loop thread or after the loop has stopped.
class TCPClientBase {
 public:
  static constexpr double kDefaultIntervalSeconds = 3.0;

  TCPClientBase(EventLoop* loop, const std::string& remote_addr, const std::string& name);
  virtual ~TCPClientBase();
  TCPClientBase(const TCPClientBase&) = delete;
  TCPClientBase& operator=(const TCPClientBase&) = delete;

  // Any thread. Connect does not turn auto-reconnect back on; Disconnect turns it off for good.
  void Connect();
  void Disconnect();

  // Result of an attempt (fd -1: failed); loop thread.
  virtual void OnConnection(int sockfd, const std::string& laddr) {}

  EventLoop* loop() const { return loop_; }
  const std::string& remote_addr() const { return remote_addr_; }
  const std::string& local_addr() const { return local_addr_; }
  const std::string& name() const { return name_; }
  bool auto_reconnect() const { return auto_reconnect_.load(); }
  Duration reconnect_interval() const { return reconnect_interval_; }
  Duration connecting_timeout() const { return connecting_timeout_; }
  // Set before the first Connect.
  void set_reconnect_interval(Duration d) { reconnect_interval_ = d; }
  void set_connecting_timeout(Duration d) { connecting_timeout_ = d; }
  // "ip:port" of the DNS server for host names; empty (default) uses the system's.
  const std::string& dns_server() const { return dns_server_; }
  void set_dns_server(const std::string& s) { dns_server_ = s; }

  // Expires when the client is destroyed; tasks and connectors test it first.
  std::weak_ptr<void> alive_token() const { return alive_; }

 protected:
  virtual void OnConnect() {}
  virtual void OnDisconnect() {}
  virtual void OnRelease() {}
  void Reconnect();
  void DisconnectInLoop();

  EventLoop* loop_;
  std::string local_addr_;
  std::string remote_addr_;
  std::string name_;
  std::atomic<bool> auto_reconnect_{true};
  Duration reconnect_interval_{kDefaultIntervalSeconds};
  mutable std::mutex mutex_;
  Duration connecting_timeout_{kDefaultIntervalSeconds};
  std::string dns_server_;

 private:
  std::shared_ptr<void> alive_;
};

}  // namespace evnet
