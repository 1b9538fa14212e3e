// Prints: bytes per second that SSLTCPClient receives from a loopback TLS
// server beside a plain blocking OpenSSL reader on the same server, their
// ratio, and cross-thread tasks per second through QueueInLoop.
#include <arpa/inet.h>
#include <glog/logging.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "evnet/event_loop.h"
#include "evnet/event_loop_thread.h"
#include "evnet/ssl_tcp_client.h"
#include "evnet/tcp_conn.h"
#include "evnet/buffer.h"
#include "evnet/duration.h"
#include "evnet/ssl_tcp_conn.h"
#include "support/temp_dir.h"
#include "support/test_ca.h"
#include "support/wait.h"
#include "evnet/test_servers.h"  // tests/evnet/test_servers.h

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kChunk = 64 * 1024;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Blocking OpenSSL client verifying the same CA and IP; returns seconds to read total bytes.
double PlainRead(const std::string& ca_file, int port, size_t total) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_load_verify_locations(ctx, ca_file.c_str(), nullptr);
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_port = htons(static_cast<uint16_t>(port));
  sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  auto start = Clock::now();
  double secs = -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&sin), sizeof(sin)) == 0) {
    SSL* ssl = SSL_new(ctx);
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), "127.0.0.1");
    SSL_set_fd(ssl, fd);
    if (SSL_connect(ssl) == 1) {
      std::vector<char> buf(128 * 1024);
      size_t got = 0;
      while (got < total) {
        int n = SSL_read(ssl, buf.data(), static_cast<int>(buf.size()));
        if (n <= 0) break;
        got += static_cast<size_t>(n);
      }
      if (got >= total) secs = Seconds(Clock::now() - start);
    }
    SSL_free(ssl);
  }
  close(fd);
  SSL_CTX_free(ctx);
  return secs;
}

double EvnetRead(const std::string& ca_file, const std::string& addr, size_t total) {
  evnet::EventLoopThread thread;
  thread.Start(true);
  std::atomic<size_t> got{0};
  Clock::time_point start;
  std::atomic<bool> done{false};
  Clock::time_point end;
  auto client = std::make_unique<evnet::SSLTCPClient>(thread.loop(), addr, "bench", ca_file);
  client->SetConnectionCallback([](const evnet::SSLTCPConnPtr&) {});
  client->SetMessageCallback([&](const evnet::SSLTCPConnPtr&, evnet::Buffer* b) {
    got += b->length();
    b->Reset();
    if (got.load() >= total && !done.load()) {
      end = Clock::now();
      done = true;
    }
  });
  start = Clock::now();
  client->Connect();
  test_support::PumpUntil([&] { return done.load(); }, std::chrono::minutes(2));
  std::atomic<bool> gone{false};
  thread.loop()->RunInLoop([&] {
    client->Disconnect();
    client.reset();
    gone = true;
  });
  test_support::PumpUntil([&] { return gone.load(); }, std::chrono::seconds(5));
  thread.Stop(true);
  return done ? Seconds(end - start) : -1;
}

void BenchQueue() {
  evnet::EventLoopThread thread;
  thread.Start(true);
  constexpr int kThreads = 4;
  constexpr int kTasks = 250000;
  std::atomic<int> ran{0};
  auto start = Clock::now();
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([&] {
      for (int i = 0; i < kTasks; ++i) thread.loop()->QueueInLoop([&] { ++ran; });
    });
  }
  for (auto& p : producers) p.join();
  test_support::PumpUntil([&] { return ran.load() == kThreads * kTasks; }, std::chrono::minutes(1));
  double secs = Seconds(Clock::now() - start);
  std::printf("QueueInLoop: %d tasks from %d threads in %.3f s = %.0f tasks/s\n", ran.load(), kThreads, secs,
              ran.load() / secs);
  thread.Stop(true);
}

}  // namespace

int main(int argc, char** argv) {
  FLAGS_minloglevel = 1;  // keep the figures readable: warnings and above only
  size_t mib = argc > 1 ? static_cast<size_t>(std::atoi(argv[1])) : 256;
  const size_t total = mib * 1024 * 1024;

  test_support::TempDir dir;
  test_support::TestCA ca;
  std::string ca_file = dir.File("serverca.pem");
  ca.WriteCert(ca_file);
  auto files = ca.IssueServer(dir.path(), "server", {"localhost"}, {"127.0.0.1"});
  std::vector<char> chunk(kChunk, 'k');
  evnet_test::TlsServer server(files.cert, files.key, [&](SSL* ssl) {
    for (size_t sent = 0; sent < total;) {
      int n = SSL_write(ssl, chunk.data(), static_cast<int>(chunk.size()));
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
  });

  double plain = PlainRead(ca_file, server.port(), total);
  double ev = EvnetRead(ca_file, server.addr(), total);
  if (plain <= 0 || ev <= 0) {
    std::printf("TLS receive: transfer failed (plain %.3f s, evnet %.3f s)\n", plain, ev);
    return 1;
  }
  double plain_rate = total / plain, ev_rate = total / ev;
  std::printf("TLS receive of %zu MiB over loopback:\n", mib);
  std::printf("  plain blocking OpenSSL reader: %.1f MiB/s\n", plain_rate / (1024 * 1024));
  std::printf("  evnet::SSLTCPClient:          %.1f MiB/s\n", ev_rate / (1024 * 1024));
  std::printf("  ratio evnet / plain:          %.2f\n", ev_rate / plain_rate);
  BenchQueue();
  return 0;
}
