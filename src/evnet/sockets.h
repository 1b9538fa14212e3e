// Socket helpers over POSIX sockets. Failures are logged with the errno text
// and reported by the result; nothing throws.
#pragma once

#include <sys/socket.h>
#include <sys/uio.h>

#include <cstdint>
#include <string>

namespace evnet {
namespace sockets {

std::string ErrorText(int err);
// True for the errors after which a non-blocking call is simply tried again.
bool IsRetryable(int err);

// IPv4 stream socket, close-on-exec, keep-alive and address reuse on.
int CreateSocket();
bool SplitHostPort(const std::string& address, std::string& host, int& port);
bool ParseFromIPPort(const std::string& address, struct sockaddr_storage& ss);
struct sockaddr_storage ParseFromIPPort(const std::string& address);
struct sockaddr_storage GetLocalAddr(int fd);
std::string ToIPPort(const struct sockaddr_storage& ss);
bool SetNonBlocking(int fd);
void SetKeepAlive(int fd, bool on);
void SetReuseAddr(int fd);
ssize_t ReadV(int fd, const struct iovec* iov, int count);
// send() that never raises SIGPIPE.
ssize_t Send(int fd, const void* data, size_t len);
bool IsZeroAddress(const struct sockaddr_storage& ss);
// Writing to a socket the peer closed must fail with EPIPE, not end the process.
void IgnoreSigPipe();

}  // namespace sockets
}  // namespace evnet
