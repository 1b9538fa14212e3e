#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "evnet/buffer.h"
#include "evnet/duration.h"

namespace evnet {

class EventLoop;
class FdChannel;
class TCPConn;

using TCPConnPtr = std::shared_ptr<TCPConn>;
using ConnectionCallback = std::function<void(const TCPConnPtr&)>;
using MessageCallback = std::function<void(const TCPConnPtr&, Buffer*)>;
using WriteCompleteCallback = std::function<void(const TCPConnPtr&)>;
using HighWaterMarkCallback = std::function<void(const TCPConnPtr&, size_t)>;
using CloseCallback = std::function<void(const TCPConnPtr&)>;

// One connected socket driven by a loop: reads into the input buffer, writes
// directly or through the output buffer, and closes exactly once. Send and the
// status tests may be called from any thread; everything else on the loop thread.
// The byte transfer and the notifications are virtual so that a derived
// connection (TLS) can sit between the socket and the buffers.
class TCPConn : public std::enable_shared_from_this<TCPConn> {
 public:
  enum Status : int32_t { kDisconnected = 0, kConnecting = 1, kConnected = 2, kDisconnecting = 3 };

  // Takes ownership of fd (closed when the connection is destroyed); -1 = none.
  TCPConn(EventLoop* loop, const std::string& name, int fd, const std::string& laddr, const std::string& raddr,
          uint64_t id);
  virtual ~TCPConn();
  TCPConn(const TCPConn&) = delete;
  TCPConn& operator=(const TCPConn&) = delete;

  // Sends the buffer's readable bytes and empties it; does nothing (buffer
  // untouched) unless connected.
  void Send(Buffer* buf);
  void Send(const std::string& data);
  void Close();
  void OnAttachedToLoop();

  bool IsConnected() const { return status_.load() == kConnected; }
  bool IsConnecting() const { return status_.load() == kConnecting; }
  bool IsDisconnected() const { return status_.load() == kDisconnected; }
  bool IsDisconnecting() const { return status_.load() == kDisconnecting; }
  Status status() const { return static_cast<Status>(status_.load()); }

  EventLoop* loop() const { return loop_; }
  int fd() const { return fd_; }
  uint64_t id() const { return id_; }
  const std::string& name() const { return name_; }
  const std::string& local_addr() const { return local_addr_; }
  const std::string& remote_addr() const { return remote_addr_; }
  Buffer* input_buffer() { return &input_buffer_; }
  Buffer* output_buffer() { return &output_buffer_; }
  size_t high_water_mark() const { return high_water_mark_; }
  void set_high_water_mark(size_t n) { high_water_mark_ = n; }

  std::string StatusToString() const;
  std::string AddrToString() const;

  void SetConnectionCallback(const ConnectionCallback& cb) { conn_fn_ = cb; }
  void SetMessageCallback(const MessageCallback& cb) { msg_fn_ = cb; }
  void SetWriteCompleteCallback(const WriteCompleteCallback& cb) { write_complete_fn_ = cb; }
  void SetHighWaterMarkCallback(const HighWaterMarkCallback& cb) { high_water_mark_fn_ = cb; }
  void SetCloseCallback(const CloseCallback& cb) { close_fn_ = cb; }

 protected:
  // Bytes written, or -1 with errno set; would-block may also be 0 with errno EAGAIN.
  virtual ssize_t RawSend(const void* data, size_t len);
  // Bytes received into the input buffer, 0 at end of stream, -1 with *err set.
  virtual ssize_t RawRecv(int* err);
  virtual void NotifyMessage();
  // Input already taken off the socket but not yet read (a TLS layer's read-ahead).
  virtual bool HasBufferedInput() const { return false; }
  virtual void OnClose();
  virtual void NotifyWriteComplete();
  virtual void NotifyHighWaterMark(size_t remaining, size_t queued);

  void HandleError();

  // What RawRecv found after the bytes it returned: the reading code hands those bytes
  // to the message callback first, then acts on it. kMoreBuffered: whole records are
  // still held inside the transport (not in the socket) after a read pass stopped at its
  // budget, so the loop comes back for them without waiting for new bytes.
  enum class AfterRead { kNothing, kMoreBuffered, kEnd, kError };
  AfterRead after_read_ = AfterRead::kNothing;
  int after_read_errno_ = 0;

  EventLoop* loop_;
  int fd_;
  std::unique_ptr<FdChannel> chan_;
  Buffer input_buffer_;
  Buffer output_buffer_;
  std::atomic<int32_t> status_{kDisconnected};

 private:
  void SendInLoop(const void* data, size_t len);
  void SendStringInLoop(const std::string& message) { SendInLoop(message.data(), message.size()); }
  void HandleRead();
  void HandleWrite();
  void DelayClose();
  void HandleClose();

  uint64_t id_;
  std::string name_;
  std::string local_addr_;
  std::string remote_addr_;
  size_t high_water_mark_ = 128 * 1024 * 1024;
  Duration close_delay_;

  ConnectionCallback conn_fn_;
  MessageCallback msg_fn_;
  WriteCompleteCallback write_complete_fn_;
  HighWaterMarkCallback high_water_mark_fn_;
  CloseCallback close_fn_;
};

}  // namespace evnet
