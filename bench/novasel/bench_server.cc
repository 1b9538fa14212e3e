// A small, fast HTTP/1.1 file server on loopback for the updater's benchmark: the
// Python server of the tests is far slower than any real package server and would
// measure itself. Usage: novasel_bench_server ROOT
// Prints "READY <port>" once it listens; serves GET /NAME (a file of ROOT, sent with
// sendfile and a Content-Length) until stdin closes. One thread per connection.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

std::string g_root;

bool SendAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t sent = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    done += static_cast<size_t>(sent);
  }
  return true;
}

void Serve(int client) {
  std::string request;
  char buffer[4096];
  while (true) {
    // Requests of one connection, one after the other (keep-alive).
    size_t end;
    while ((end = request.find("\r\n\r\n")) == std::string::npos) {
      const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
      if (got <= 0) {
        ::close(client);
        return;
      }
      request.append(buffer, static_cast<size_t>(got));
    }
    const std::string head = request.substr(0, end);
    request.erase(0, end + 4);
    const size_t space = head.find(' ');
    const size_t space2 = head.find(' ', space + 1);
    std::string path = head.substr(space + 1, space2 - space - 1);
    const size_t slash = path.rfind('/');
    const std::string name = path.substr(slash + 1);
    const int file = name.empty() || name[0] == '.' ? -1 : ::open((g_root + "/" + name).c_str(), O_RDONLY);
    struct stat info {};
    if (file < 0 || ::fstat(file, &info) != 0) {
      if (file >= 0) ::close(file);
      if (!SendAll(client, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")) break;
      continue;
    }
    const std::string headers = "HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\nContent-Length: " +
                                std::to_string(info.st_size) + "\r\n\r\n";
    bool ok = SendAll(client, headers);
    off_t offset = 0;
    while (ok && offset < info.st_size) {
      const ssize_t sent = ::sendfile(client, file, &offset, static_cast<size_t>(info.st_size - offset));
      ok = sent > 0;
    }
    ::close(file);
    if (!ok) break;
  }
  ::close(client);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s ROOT\n", argv[0]);
    return 2;
  }
  g_root = argv[1];
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 64) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("listen");
    return 1;
  }
  std::printf("READY %d\n", ntohs(address.sin_port));
  std::fflush(stdout);
  // Ends when the bench closes our stdin.
  std::thread([] {
    char byte;
    while (::read(0, &byte, 1) > 0) {
    }
    ::_exit(0);
  }).detach();
  while (true) {
    const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::thread(Serve, client).detach();
  }
}
