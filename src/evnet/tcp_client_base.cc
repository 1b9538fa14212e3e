/*
 * Drives a client's connect, disconnect and reconnect, leaving the socket work to the subclass
 * hooks OnConnect and OnDisconnect. Each task posted to the loop carries a weak copy of the alive
 * token, so a task that fires after the client is destroyed does nothing.
 */
#include "evnet/tcp_client_base.h"

#include "evnet/event_loop.h"
#include "evnet/invoke_timer.h"
#include "evnet/log.h"

namespace evnet {

TCPClientBase::TCPClientBase(EventLoop* loop, const std::string& remote_addr, const std::string& name)
    : loop_(loop), remote_addr_(remote_addr), name_(name), alive_(std::make_shared<int>(0)) {
  VLOG(1) << "evnet::TCPClientBase::TCPClientBase this=" << this << " remote addr=" << remote_addr_;
}

TCPClientBase::~TCPClientBase() {
  VLOG(1) << "evnet::TCPClientBase::~TCPClientBase this=" << this << " ";
  auto_reconnect_.store(false);
}

void TCPClientBase::Connect() {
  EVNET_INFO << "remote_addr=" << remote_addr_;
  OnConnect();
}

void TCPClientBase::Disconnect() {
  EVNET_INFO;
  std::weak_ptr<void> alive = alive_;
  loop_->RunInLoop([this, alive] {
    if (!alive.expired()) DisconnectInLoop();
  });
}

void TCPClientBase::DisconnectInLoop() {
  EVNET_INFO << "remote_addr=" << remote_addr_;
  auto_reconnect_.store(false);
  OnDisconnect();
}

void TCPClientBase::Reconnect() {
  EVNET_INFO << "Try to reconnect to " << remote_addr_ << " in " << reconnect_interval_.Seconds() << "s again";
  std::weak_ptr<void> alive = alive_;
  // The timer tests auto_reconnect_ again when it fires, so a Disconnect that lands during the
  // interval cancels the pending attempt.
  loop_->RunAfter(reconnect_interval_, [this, alive] {
    if (!alive.expired() && auto_reconnect_.load()) Connect();
  });
}

}  // namespace evnet
