// Prints: bytes per second that SSLTCPClient receives from a loopback TLS
// server beside a plain blocking OpenSSL reader on the same server, their
// ratio, and cross-thread tasks per second through QueueInLoop. Every figure is
// measured in interleaved rounds (which reader goes first alternates) and printed
// per round and as the median and range of the rounds.
#include <arpa/inet.h>
#include <glog/logging.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "common/spread.h"
#include "evnet/buffer.h"
#include "evnet/duration.h"
#include "evnet/event_loop.h"
#include "evnet/event_loop_thread.h"
#include "evnet/ssl_tcp_client.h"
#include "evnet/ssl_tcp_conn.h"
#include "evnet/tcp_conn.h"
#include "evnet/test_servers.h"  // tests/evnet/test_servers.h
#include "support/temp_dir.h"
#include "support/test_ca.h"
#include "support/wait.h"

namespace {

using Clock = std::chrono::steady_clock;
// Size of each SSL_write the test server makes, and the unit the header line reports in KiB; a
// transfer of whole MiB is an exact number of these chunks (1 MiB is 16 chunks), so the server
// never overshoots total.
constexpr size_t kChunk = 64 * 1024;

// Converts a steady_clock duration to fractional seconds, e.g. 1500 ms gives 1.5.
double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Blocking OpenSSL client verifying the same CA and IP; returns seconds to read total bytes.
double PlainRead(const std::string& ca_file, int port, size_t total) {
  // Only peer verification against the CA file is set on the context; the check of the address
  // itself is added per connection once the SSL object exists.
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_load_verify_locations(ctx, ca_file.c_str(), nullptr);
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_port = htons(static_cast<uint16_t>(port));
  sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The clock starts before connect, so TCP connect and the TLS handshake are inside the time, as
  // in EvnetRead, whose clock starts before Connect.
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
        // Zero or less means the server closed or an error occurred; the loop ends with got below
        // total and secs stays -1.
        if (n <= 0) break;
        got += static_cast<size_t>(n);
      }
      // Only a complete transfer gets a time; -1 is what main treats as a failed transfer.
      if (got >= total) secs = Seconds(Clock::now() - start);
    }
    // Freed on every path after connect, whether the handshake or the read succeeded or not; the
    // socket and context are released below in all cases.
    SSL_free(ssl);
  }
  close(fd);
  SSL_CTX_free(ctx);
  return secs;
}

// Returns seconds from Connect until the message callback has counted total bytes, or -1 if that
// does not happen within two minutes; the callback runs on the loop thread while this thread waits
// on done.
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
    // The bytes are discarded at once so the buffer does not grow over the transfer; only the
    // count is kept.
    b->Reset();
    // The done check keeps end at the first moment total was reached even if further data arrives;
    // end is written before done is set, so the waiting thread reads it only after seeing done.
    if (got.load() >= total && !done.load()) {
      end = Clock::now();
      done = true;
    }
  });
  start = Clock::now();
  client->Connect();
  test_support::WaitUntil([&] { return done.load(); }, std::chrono::minutes(2));
  std::atomic<bool> gone{false};
  // The client is disconnected and destroyed on its own loop thread, and this thread waits for
  // gone, so the client and its callbacks, which refer to locals of this frame, are gone before
  // Stop and before those locals end.
  thread.loop()->RunInLoop([&] {
    client->Disconnect();
    client.reset();
    gone = true;
  });
  test_support::WaitUntil([&] { return gone.load(); }, std::chrono::seconds(5));
  thread.Stop(true);
  return done ? Seconds(end - start) : -1;
}

// Tasks per second through QueueInLoop from kThreads producer threads.
double QueueRate() {
  // The time covers starting the producers, queueing all tasks and the loop running every one of
  // them.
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
  // After the joins every task is queued; this waits until 4 × 250000 = 1000000 have run, or one
  // minute at most.
  test_support::WaitUntil([&] { return ran.load() == kThreads * kTasks; }, std::chrono::minutes(1));
  double secs = Seconds(Clock::now() - start);
  thread.Stop(true);
  // E.g. 1000000 tasks in 0.5 s gives 2000000 tasks/s; after a timeout only the tasks that ran are
  // counted.
  return ran.load() / secs;
}

using bench::Spread;
using bench::SpreadOf;

}  // namespace

// evnet_bench [MiB per transfer] [rounds]
int main(int argc, char** argv) {
  FLAGS_minloglevel = 1;  // keep the figures readable: warnings and above only
  // atoi of a non-number gives 0, which max raises to 1, so an unreadable size means 1 MiB and
  // unreadable rounds mean one round.
  const size_t mib = argc > 1 ? static_cast<size_t>(std::max(1, std::atoi(argv[1]))) : 128;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  // E.g. the default 128 MiB is 134217728 bytes.
  const size_t total = mib * 1024 * 1024;

  test_support::TempDir dir;
  test_support::TestCA ca;
  std::string ca_file = dir.File("serverca.pem");
  ca.WriteCert(ca_file);
  auto files = ca.IssueServer(dir.path(), "server", {"localhost"}, {"127.0.0.1"});
  std::vector<char> chunk(kChunk, 'k');
  // Each connection gets whole chunks until total bytes are sent; a failed write ends that
  // connection only.
  evnet_test::TlsServer server(files.cert, files.key, [&](SSL* ssl) {
    for (size_t sent = 0; sent < total;) {
      int n = SSL_write(ssl, chunk.data(), static_cast<int>(chunk.size()));
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
  });

  std::printf("evnet benchmark: TLS receive of %zu MiB over loopback per transfer (server writes %zu KiB chunks),\n",
              mib, kChunk / 1024);
  std::printf("  timed from connect to the last byte; %d rounds, plain and evnet alternating which goes first;\n",
              rounds);
  std::printf("  then QueueInLoop: 4 threads x 250000 tasks per round\n");
  std::vector<double> plain_rates, ev_rates, ratios, queue_rates;
  const double kMiB = 1024.0 * 1024.0;
  for (int r = 0; r < rounds; ++r) {
    double plain = -1, ev = -1;
    // Even rounds run the plain reader first and odd rounds evnet first, so neither side always
    // comes first.
    if (r % 2 == 0) {
      plain = PlainRead(ca_file, server.port(), total);
      ev = EvnetRead(ca_file, server.addr(), total);
    } else {
      ev = EvnetRead(ca_file, server.addr(), total);
      plain = PlainRead(ca_file, server.port(), total);
    }
    // Either reader's -1 ends the program with status 1 and no summary.
    if (plain <= 0 || ev <= 0) {
      std::printf("TLS receive: transfer failed (plain %.3f s, evnet %.3f s)\n", plain, ev);
      return 1;
    }
    // E.g. 128 MiB received in 0.5 s is 256 MiB/s.
    const double plain_rate = total / plain / kMiB, ev_rate = total / ev / kMiB;
    // Measured after both transfers of the round, so it never overlaps with them.
    const double queue = QueueRate();
    plain_rates.push_back(plain_rate);
    ev_rates.push_back(ev_rate);
    // Ratios pair the two transfers of the same round; above 1 means evnet was faster in that
    // round.
    ratios.push_back(ev_rate / plain_rate);
    queue_rates.push_back(queue);
    std::printf("  round %d (%s first): plain %.1f MiB/s, evnet %.1f MiB/s, ratio %.2f; QueueInLoop %.0f tasks/s\n",
                r + 1, r % 2 == 0 ? "plain" : "evnet", plain_rate, ev_rate, ev_rate / plain_rate, queue);
    // Flushed so each round's line appears at once even when stdout is a pipe.
    std::fflush(stdout);
  }
  auto show = [](const char* what, const Spread& s, const char* unit) {
    std::printf("  %-32s %10.2f [%.2f..%.2f] %s\n", what, s.median, s.low, s.high, unit);
  };
  std::printf("summary: median [min..max] over %d rounds\n", rounds);
  show("plain blocking OpenSSL reader:", SpreadOf(plain_rates), "MiB/s");
  show("evnet::SSLTCPClient:", SpreadOf(ev_rates), "MiB/s");
  // This is the median of the per-round ratios, not the ratio of the two medians.
  show("ratio evnet / plain (per round):", SpreadOf(ratios), "");
  show("QueueInLoop:", SpreadOf(queue_rates), "tasks/s");
  return 0;
}
