#include "platform/window_message.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/named_mutex.h"
#include "platform/paths.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kListenerReadTimeout{1000};

// "kelvora-wm-" and 32 hex digits of SHA-256 over the installation folder and the class.
std::string EndpointName(const std::string& installation_dir, const std::string& class_name) {
  std::string input = installation_dir + '\0' + class_name;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(input.data(), input.size(), digest, &length, EVP_sha256(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string name = "kelvora-wm-";
  for (unsigned int i = 0; i < 16 && i < length; ++i) {
    name += kHex[digest[i] >> 4];
    name += kHex[digest[i] & 0x0f];
  }
  return name;
}

std::optional<sockaddr_un> SocketAddress(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

int RemainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

bool WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd entry{fd, events, 0};
    int ready = ::poll(&entry, 1, RemainingMs(deadline));
    if (ready < 0 && errno == EINTR) continue;
    return ready == 1 && (entry.revents & events) != 0;
  }
}

bool ReadExactly(int fd, void* data, size_t size, Clock::time_point deadline) {
  auto* bytes = static_cast<unsigned char*>(data);
  size_t done = 0;
  while (done < size) {
    if (!WaitFor(fd, POLLIN, deadline)) return false;
    ssize_t count = ::recv(fd, bytes + done, size - done, 0);
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (count <= 0) return false;
    done += static_cast<size_t>(count);
  }
  return true;
}

bool WriteExactly(int fd, const void* data, size_t size, Clock::time_point deadline) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  size_t done = 0;
  while (done < size) {
    if (!WaitFor(fd, POLLOUT, deadline)) return false;
    ssize_t count = ::send(fd, bytes + done, size - done, MSG_NOSIGNAL);
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (count <= 0) return false;
    done += static_cast<size_t>(count);
  }
  return true;
}

bool PeerIsSameUser(int connection) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  return ::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
         credentials.uid == ::getuid();
}

}  // namespace

std::unique_ptr<WindowMessageListener> WindowMessageListener::Start(const std::string& class_name,
                                                                    WindowMessageHandler handler) {
  return Start(class_name, std::move(handler), ExecutableDirectory());
}

std::unique_ptr<WindowMessageListener> WindowMessageListener::Start(const std::string& class_name,
                                                                    WindowMessageHandler handler,
                                                                    const std::string& installation_dir) {
  std::optional<std::string> runtime = RuntimeDirectory();
  if (!runtime || !handler) return nullptr;
  std::string name = EndpointName(installation_dir, class_name);

  // Whoever holds the lock owns the name; a socket file left by a process that died
  // holds no lock and is simply replaced.
  std::unique_ptr<NamedMutex> ownership = NamedMutex::TryAcquireIn(*runtime, name);
  if (!ownership) return nullptr;

  std::string socket_path = *runtime + "/" + name + ".sock";
  std::optional<sockaddr_un> address = SocketAddress(socket_path);
  if (!address) return nullptr;
  ::unlink(socket_path.c_str());

  UniqueFd listen_socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!listen_socket ||
      ::bind(listen_socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
      ::listen(listen_socket.get(), 8) != 0) {
    return nullptr;
  }
  std::unique_ptr<WindowMessageListener> listener(
      new WindowMessageListener(std::move(ownership), std::move(listen_socket), socket_path, std::move(handler)));
  if (!listener->stop_write_) return nullptr;
  listener->thread_ = std::thread(&WindowMessageListener::Run, listener.get());
  return listener;
}

WindowMessageListener::WindowMessageListener(std::unique_ptr<NamedMutex> ownership, UniqueFd listen_socket,
                                             std::string socket_path, WindowMessageHandler handler)
    : ownership_(std::move(ownership)),
      listen_socket_(std::move(listen_socket)),
      socket_path_(std::move(socket_path)),
      handler_(std::move(handler)) {
  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) == 0) {
    stop_read_.reset(pipe_ends[0]);
    stop_write_.reset(pipe_ends[1]);
  }
}

WindowMessageListener::~WindowMessageListener() {
  if (thread_.joinable()) {
    char stop = 1;
    while (::write(stop_write_.get(), &stop, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
  }
  // The socket goes before the lock, so a new owner never finds our socket file.
  ::unlink(socket_path_.c_str());
  listen_socket_.reset();
  ownership_.reset();
}

void WindowMessageListener::Run() {
  for (;;) {
    pollfd entries[2] = {{stop_read_.get(), POLLIN, 0}, {listen_socket_.get(), POLLIN, 0}};
    int ready = ::poll(entries, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || entries[0].revents != 0) return;
    if ((entries[1].revents & POLLIN) == 0) continue;
    UniqueFd connection(::accept4(listen_socket_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (connection && PeerIsSameUser(connection.get())) Answer(connection.get());
  }
}

void WindowMessageListener::Answer(int connection) const {
  Clock::time_point deadline = Clock::now() + kListenerReadTimeout;
  uint32_t message = 0;
  if (!ReadExactly(connection, &message, sizeof message, deadline)) return;
  int64_t answer = 0;
  try {
    answer = handler_(message);
  } catch (...) {
    // A failing window must not take the listener thread down; the sender sees 0.
  }
  WriteExactly(connection, &answer, sizeof answer, Clock::now() + kListenerReadTimeout);
}

std::optional<long> SendWindowMessage(const std::string& class_name, unsigned message,
                                      std::chrono::milliseconds timeout) {
  return SendWindowMessage(class_name, message, timeout, ExecutableDirectory());
}

std::optional<long> SendWindowMessage(const std::string& class_name, unsigned message,
                                      std::chrono::milliseconds timeout, const std::string& installation_dir) {
  std::optional<std::string> runtime = RuntimeDirectory();
  if (!runtime) return std::nullopt;
  std::optional<sockaddr_un> address =
      SocketAddress(*runtime + "/" + EndpointName(installation_dir, class_name) + ".sock");
  if (!address) return std::nullopt;

  Clock::time_point deadline = Clock::now() + timeout;
  // A blocking connect bounded by the send time-out waits out a full backlog.
  UniqueFd connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!connection) return std::nullopt;
  timeval limit{};
  limit.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  limit.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  if (limit.tv_sec == 0 && limit.tv_usec == 0) limit.tv_usec = 1;
  if (::setsockopt(connection.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0 ||
      ::connect(connection.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
      ::fcntl(connection.get(), F_SETFL, O_NONBLOCK) != 0) {
    return std::nullopt;
  }
  uint32_t number = message;
  int64_t answer = 0;
  if (!WriteExactly(connection.get(), &number, sizeof number, deadline) ||
      !ReadExactly(connection.get(), &answer, sizeof answer, deadline)) {
    return std::nullopt;
  }
  return static_cast<long>(answer);
}

}  // namespace platform
