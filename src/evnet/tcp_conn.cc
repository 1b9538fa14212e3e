/*
 * Moves bytes between a socket and the connection's two buffers on the loop thread, taking the
 * status from kConnected through kDisconnecting to kDisconnected. HandleRead calls RawRecv, hands
 * the bytes to NotifyMessage and then acts on after_read_. A send writes straight to the socket
 * when nothing is queued; otherwise its bytes wait in output_buffer_ until HandleWrite drains
 * them. Every close path ends in HandleClose, which runs OnClose once. The write-complete and
 * high-water-mark callbacks are queued to the loop rather than run inside the send.
 */
#include "evnet/tcp_conn.h"

#include <unistd.h>

#include <cerrno>

#include "evnet/event_loop.h"
#include "evnet/fd_channel.h"
#include "evnet/log.h"
#include "evnet/sockets.h"

namespace evnet {

TCPConn::TCPConn(EventLoop* loop, const std::string& name, int fd, const std::string& laddr,
                 const std::string& raddr, uint64_t id)
    : loop_(loop), fd_(fd), id_(id), name_(name), local_addr_(laddr), remote_addr_(raddr) {
  // With fd -1 no channel is built; the code below tests chan_ before each use, except
  // HandleWrite, which only the channel calls.
  if (fd_ >= 0) {
    chan_ = std::make_unique<FdChannel>(loop, fd, false, false);
    chan_->SetReadCallback([this] { HandleRead(); });
    chan_->SetWriteCallback([this] { HandleWrite(); });
  }
  EVNET_TRACE << "TCPConn::[" << name_ << "] channel=" << chan_.get() << " fd=" << fd_ << " addr=" << AddrToString();
}

TCPConn::~TCPConn() {
  EVNET_TRACE << "name=" << name_ << " fd=" << fd_ << " status=" << StatusToString();
  if (chan_) chan_->Close();
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

std::string TCPConn::StatusToString() const {
  switch (status_.load()) {
    case kDisconnected: return "kDisconnected";
    case kConnecting: return "kConnecting";
    case kConnected: return "kConnected";
    case kDisconnecting: return "kDisconnecting";
    default: return "Unknown";
  }
}

std::string TCPConn::AddrToString() const { return "(" + remote_addr_ + "->" + local_addr_ + "(local))"; }

void TCPConn::OnAttachedToLoop() {
  status_.store(kConnected);
  if (chan_) chan_->EnableReadEvent();
  if (conn_fn_) conn_fn_(shared_from_this());
  // Records that came along with the handshake give no socket event of their own.
  if (HasBufferedInput()) {
    auto self = shared_from_this();
    loop_->QueueInLoop([self] {
      if (self->status_.load() == kConnected) self->HandleRead();
    });
  }
}

void TCPConn::Send(Buffer* buf) {
  if (status_.load() != kConnected) return;
  if (loop_->IsInLoopThread()) {
    SendInLoop(buf->data(), buf->length());
    buf->Reset();
    return;
  }
  // Off the loop thread the bytes go into a string owned by the task, so the caller's buffer is
  // emptied at once.
  auto self = shared_from_this();
  std::string copy = buf->RetrieveAllAsString();
  loop_->RunInLoop([self, copy] { self->SendStringInLoop(copy); });
}

void TCPConn::Send(const std::string& data) {
  Buffer buf(data.size(), 0);
  buf.Append(data);
  Send(&buf);
}

void TCPConn::SendInLoop(const void* data, size_t len) {
  if (status_.load() == kDisconnected) {
    LOG(WARNING) << "disconnected, give up writing";
    return;
  }
  ssize_t written = 0;
  size_t remaining = len;
  bool write_error = false;
  // A direct write is tried only when no write event is armed and nothing is queued; otherwise new
  // bytes would overtake those already in output_buffer_.
  if (chan_ && !chan_->IsWritable() && output_buffer_.length() == 0) {
    written = RawSend(data, len);
    if (written < 0) {
      int err = errno;
      written = 0;
      if (!sockets::IsRetryable(err)) {
        LOG(ERROR) << "SendInLoop write failed errno=" << err << " " << sockets::ErrorText(err);
        // Only ECONNRESET and EPIPE close the connection here; any other hard error leaves
        // remaining at len, so the whole message is queued.
        write_error = err == ECONNRESET || err == EPIPE;
      }
    } else {
      remaining = len - static_cast<size_t>(written);
      if (remaining == 0) NotifyWriteComplete();
    }
  }
  if (write_error) {
    HandleError();
    return;
  }
  if (remaining > 0 && chan_) {
    // The mark is tested before the append, with the old queue length, so it reports only the send
    // that crosses it.
    NotifyHighWaterMark(remaining, output_buffer_.length());
    output_buffer_.Append(static_cast<const char*>(data) + written, remaining);
    if (!chan_->IsWritable()) chan_->EnableWriteEvent();
  }
}

void TCPConn::HandleWrite() {
  // errno is cleared so the error tested below comes from this RawSend and not an earlier call.
  errno = 0;
  ssize_t n = RawSend(output_buffer_.data(), output_buffer_.length());
  if (n >= 1) {
    output_buffer_.Next(static_cast<size_t>(n));
    if (output_buffer_.length() == 0) {
      chan_->DisableWriteEvent();
      NotifyWriteComplete();
    }
    return;
  }
  int err = errno;
  if (sockets::IsRetryable(err)) {
    LOG(WARNING) << "this=" << this << " TCPConn::HandleWrite errno=" << err << " " << sockets::ErrorText(err);
  } else {
    HandleError();
  }
}

void TCPConn::HandleRead() {
  int err = 0;
  // Reset before each RawRecv, which may set it and after_read_errno_ for the bytes it returns.
  after_read_ = AfterRead::kNothing;
  ssize_t n = RawRecv(&err);
  if (n > 0) {
    // Copied before the message callback, whose code may run another read that overwrites the
    // fields.
    const AfterRead after = after_read_;
    const int after_errno = after_read_errno_;
    NotifyMessage();
    if (status_.load() != kConnected) return;  // closed by the message callback
    // Queued rather than run now, so other loop work gets a turn between budgeted passes.
    if (after == AfterRead::kMoreBuffered) {
      auto self = shared_from_this();
      loop_->QueueInLoop([self] {
        if (self->status_.load() == kConnected) self->HandleRead();
      });
    } else if (after == AfterRead::kEnd) {
      if (chan_) chan_->DisableReadEvent();
      DelayClose();
    } else if (after == AfterRead::kError) {
      EVNET_INFO << "errno=" << after_errno << " " << sockets::ErrorText(after_errno)
                      << " after the data delivered. We are closing this connection now.";
      HandleError();
    }
  } else if (n == 0) {
    if (chan_) chan_->DisableReadEvent();
    EVNET_TRACE << "channel (fd=" << fd_ << ") DisableReadEvent. delay time " << close_delay_.Seconds()
                << "s. We close this connection immediately";
    DelayClose();
  } else if (sockets::IsRetryable(err)) {
    EVNET_TRACE << "errno=" << err << " " << sockets::ErrorText(err);
  } else {
    EVNET_INFO << "errno=" << err << " " << sockets::ErrorText(err) << " We are closing this connection now.";
    HandleError();
  }
}

void TCPConn::DelayClose() {
  EVNET_TRACE;
  status_.store(kDisconnecting);
  HandleClose();
}

void TCPConn::HandleError() {
  EVNET_TRACE << "fd=" << fd_ << " status=" << StatusToString();
  status_.store(kDisconnecting);
  HandleClose();
}

void TCPConn::Close() {
  EVNET_TRACE << "fd=" << fd_ << " status=" << StatusToString() << " addr=" << AddrToString();
  if (status_.load() == kDisconnected) return;  // never connected or already closed
  status_.store(kDisconnecting);
  auto self = shared_from_this();
  // Queued, so Close can be called from inside a callback; the captured pointer keeps the object
  // alive until the task runs.
  loop_->QueueInLoop([self] { self->HandleClose(); });
}

void TCPConn::HandleClose() {
  EVNET_TRACE << "addr=" << AddrToString() << " fd=" << fd_ << " status_=" << StatusToString();
  // This test makes the body run once, however many close paths reach here.
  if (status_.load() == kDisconnected) return;
  // The close callbacks may drop the last outside reference: stay alive until
  // after the channel report that got us here.
  auto self = shared_from_this();
  status_.store(kDisconnecting);
  if (chan_) {
    chan_->DisableAllEvent();
    chan_->Close();
  }
  // In this class OnClose runs the connection callback, which sees kDisconnecting, then the close
  // callback.
  OnClose();
  status_.store(kDisconnected);
  // The empty task carries the last reference to the loop's next round.
  loop_->QueueInLoop([self] {});
}

ssize_t TCPConn::RawSend(const void* data, size_t len) { return sockets::Send(fd_, data, len); }

ssize_t TCPConn::RawRecv(int* err) { return input_buffer_.ReadFromFD(fd_, err); }

void TCPConn::NotifyMessage() {
  if (msg_fn_) msg_fn_(shared_from_this(), &input_buffer_);
}

void TCPConn::OnClose() {
  auto self = shared_from_this();
  if (conn_fn_) conn_fn_(self);
  if (close_fn_) close_fn_(self);
  EVNET_TRACE << "addr=" << AddrToString() << " fd=" << fd_ << " status_=" << StatusToString()
              << " use_count=" << self.use_count();
}

void TCPConn::NotifyWriteComplete() {
  if (!write_complete_fn_) return;
  auto self = shared_from_this();
  loop_->QueueInLoop([self] {
    if (self->write_complete_fn_) self->write_complete_fn_(self);
  });
}

void TCPConn::NotifyHighWaterMark(size_t remaining, size_t queued) {
  if (!high_water_mark_fn_) return;
  // Example with the default 128 MiB mark: 127 MiB queued plus 2 MiB remaining reports 129 MiB; a
  // later send with 129 MiB already queued reports nothing.
  if (queued + remaining >= high_water_mark_ && queued < high_water_mark_) {
    auto self = shared_from_this();
    size_t total = queued + remaining;
    loop_->QueueInLoop([self, total] {
      if (self->high_water_mark_fn_) self->high_water_mark_fn_(self, total);
    });
  }
}

}  // namespace evnet
