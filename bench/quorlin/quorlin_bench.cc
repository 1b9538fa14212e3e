// Prints pushes per second and the latency from the server's write to the push callback
// (median, 99th and 99.9th percentile, maximum) of libquorlin.so over TLS on loopback, the
// same figures of a bare OpenSSL reader that only cuts frames, fed by the same server, and
// their ratios. Both readers stay connected for the whole run and are measured in
// alternating rounds with the same recording code, so neither pays for going first.
// The library is used through its exported interface only; its "both" logger is given a
// file sink only (registered first, as the client program would), so that the figures
// stay readable.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "quorlin/jov/core/chat_manager.h"
#include "quorlin/jov/core/client.h"
#include "quorlin/jov/pb/im.message.pb.h"
#include "support/temp_dir.h"
#include "support/test_ca.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kStampDigits = 20;

int64_t NowNs() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

void Varint(std::string* out, uint64_t v) {
  while (v >= 0x80) {
    out->push_back(static_cast<char>((v & 0x7f) | 0x80));
    v >>= 7;
  }
  out->push_back(static_cast<char>(v));
}

void Text(std::string* out, int field, const std::string& s) {
  out->push_back(static_cast<char>(field << 3 | 2));
  Varint(out, s.size());
  out->append(s);
}

std::string Frame(uint16_t cmd, const std::string& body) {
  std::string f;
  uint32_t len = static_cast<uint32_t>(16 + body.size());
  for (int shift = 24; shift >= 0; shift -= 8) f.push_back(static_cast<char>(len >> shift));
  for (uint16_t v : {uint16_t{6}, uint16_t{0}, uint16_t{0}, cmd, uint16_t{0}, uint16_t{0}}) {
    f.push_back(static_cast<char>(v >> 8));
    f.push_back(static_cast<char>(v));
  }
  return f + body;
}

// A push whose content ends with the send time; the stamp is the frame's last 20 bytes.
std::string PushFrame(int64_t stamp_ns) {
  std::string body;
  body += '\x08';
  Varint(&body, 7);  // from
  body += '\x10';
  Varint(&body, 10001);  // to
  body += '\x18';
  Varint(&body, 1);
  Text(&body, 4, "online_push_notification");
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%020lld", static_cast<long long>(stamp_ns));
  Text(&body, 5, std::string("{\"msgTitle\":\"bench\"}") + stamp);
  return Frame(790, body);
}

int64_t StampOf(const char* content_end) {
  return std::strtoll(std::string(content_end - kStampDigits, kStampDigits).c_str(), nullptr, 10);
}

// Latencies in nanoseconds of one reader. Each reader has its own recorder with room
// for a whole run reserved up front, and records without a lock: the figures of both
// readers carry exactly the same recording cost.
class Recorder {
 public:
  explicit Recorder(size_t capacity) : latencies_(capacity) {}
  // Called by the reader's one thread only.
  void Add(int64_t stamp) {
    const int64_t now = NowNs();
    const size_t i = count_.load(std::memory_order_relaxed);
    if (i < latencies_.size()) latencies_[i] = now - stamp;
    count_.store(i + 1, std::memory_order_release);
  }
  size_t count() const { return count_.load(std::memory_order_acquire); }
  // Called while the reader is idle (nothing sent to it since its last recorded push).
  void Reset() { count_.store(0, std::memory_order_release); }
  std::vector<int64_t> Take() const {
    return std::vector<int64_t>(latencies_.begin(),
                                latencies_.begin() + static_cast<std::ptrdiff_t>(std::min(count(), latencies_.size())));
  }

 private:
  std::vector<int64_t> latencies_;
  std::atomic<size_t> count_{0};
};

bool WaitCount(const Recorder& recorder, size_t n, double seconds) {
  auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  while (recorder.count() < n) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  return true;
}

struct RunParameters {
  int burst = 0;        // pushes of the throughput run
  int per_write = 64;   // pushes per write in that run
  int paced = 0;        // pushes of the latency run, one per write
  std::chrono::microseconds pace{200};
};

// What one round measured for one reader.
struct Round {
  bool ok = false;
  double pushes_per_second = 0;
  double pace_us = 0;  // the pause between two paced writes as it really was
  std::vector<int64_t> latencies;
};

// The server's side of one reader's connection: answers its login request once, then
// feeds it rounds of pushes. The other reader's connection stays idle meanwhile.
class PushSession {
 public:
  PushSession(SSL* ssl, int fd) : ssl_(ssl), fd_(fd) {}
  ~PushSession() {
    SSL_shutdown(ssl_);
    SSL_free(ssl_);
    ::close(fd_);
  }
  PushSession(const PushSession&) = delete;
  PushSession& operator=(const PushSession&) = delete;

  // Reads frames until a login request (259) and answers it with success.
  bool AnswerLogin() {
    std::string in;
    char buf[4096];
    while (true) {
      int n = SSL_read(ssl_, buf, sizeof buf);
      if (n <= 0) return false;
      in.append(buf, static_cast<size_t>(n));
      while (in.size() >= 16) {
        uint32_t len = (uint32_t(uint8_t(in[0])) << 24) | (uint32_t(uint8_t(in[1])) << 16) |
                       (uint32_t(uint8_t(in[2])) << 8) | uint8_t(in[3]);
        if (in.size() < len) break;
        uint16_t cmd = static_cast<uint16_t>((uint8_t(in[10]) << 8) | uint8_t(in[11]));
        in.erase(0, len);
        if (cmd == 259) {
          std::string body = std::string("\x08\x00\x10\x00", 4);
          Text(&body, 3, "success");
          std::string f = Frame(260, body);
          return SSL_write(ssl_, f.data(), static_cast<int>(f.size())) > 0;
        }
      }
    }
  }

  // A burst (all pushes in large writes, timed until the reader recorded the last one),
  // then the paced run (one push per write) whose latencies are kept.
  Round Run(const RunParameters& p, Recorder* recorder) {
    Round round;
    bool ok = true;
    recorder->Reset();
    auto start = Clock::now();
    for (int sent = 0; sent < p.burst && ok; sent += p.per_write) {
      std::string batch;
      int64_t stamp = NowNs();
      for (int i = 0; i < p.per_write && sent + i < p.burst; ++i) batch += PushFrame(stamp);
      ok = SSL_write(ssl_, batch.data(), static_cast<int>(batch.size())) > 0;
    }
    ok = ok && WaitCount(*recorder, static_cast<size_t>(p.burst), 60);
    round.pushes_per_second = p.burst / std::chrono::duration<double>(Clock::now() - start).count();

    recorder->Reset();
    auto paced_start = Clock::now();
    for (int i = 0; i < p.paced && ok; ++i) {
      std::string f = PushFrame(NowNs());
      ok = SSL_write(ssl_, f.data(), static_cast<int>(f.size())) > 0;
      std::this_thread::sleep_for(p.pace);
    }
    if (p.paced > 0) round.pace_us = std::chrono::duration<double, std::micro>(Clock::now() - paced_start).count() / p.paced;
    ok = ok && WaitCount(*recorder, static_cast<size_t>(p.paced), 30);
    round.latencies = recorder->Take();
    round.ok = ok;
    return round;
  }

 private:
  SSL* ssl_;
  int fd_;
};

class PushServer {
 public:
  PushServer(const test_support::PemFiles& pem) {
    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_chain_file(ctx_, pem.cert.c_str());
    SSL_CTX_use_PrivateKey_file(ctx_, pem.key.c_str(), SSL_FILETYPE_PEM);
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&sin), sizeof sin);
    ::listen(listener_, 4);
    socklen_t len = sizeof sin;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&sin), &len);
    port_ = ntohs(sin.sin_port);
  }
  ~PushServer() {
    ::close(listener_);
    SSL_CTX_free(ctx_);
  }
  int port() const { return port_; }

  // Accepts one connection and answers its login; null on failure.
  std::unique_ptr<PushSession> Accept() {
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return nullptr;
    SSL* ssl = SSL_new(ctx_);
    SSL_set_fd(ssl, fd);
    auto session = std::make_unique<PushSession>(ssl, fd);
    if (SSL_accept(ssl) != 1 || !session->AnswerLogin()) return nullptr;
    return session;
  }

 private:
  SSL_CTX* ctx_;
  int listener_;
  int port_;
};

// A blocking OpenSSL reader that logs in and only cuts frames, taking each push's stamp.
// Runs until the server closes the connection.
void BareReader(const std::string& ca_file, int port, Recorder* recorder) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_load_verify_locations(ctx, ca_file.c_str(), nullptr);
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_port = htons(static_cast<uint16_t>(port));
  sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin) == 0) {
    SSL* ssl = SSL_new(ctx);
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), "127.0.0.1");
    SSL_set_fd(ssl, fd);
    if (SSL_connect(ssl) == 1) {
      std::string login = Frame(259, std::string());
      SSL_write(ssl, login.data(), static_cast<int>(login.size()));
      std::vector<char> in(256 * 1024);
      size_t have = 0;
      while (true) {
        int n = SSL_read(ssl, in.data() + have, static_cast<int>(in.size() - have));
        if (n <= 0) break;
        have += static_cast<size_t>(n);
        size_t pos = 0;
        while (have - pos >= 16) {
          const unsigned char* p = reinterpret_cast<const unsigned char*>(in.data() + pos);
          uint32_t len = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
          if (have - pos < len) break;
          uint16_t cmd = static_cast<uint16_t>((p[10] << 8) | p[11]);
          if (cmd == 790) recorder->Add(StampOf(in.data() + pos + len));
          pos += len;
        }
        std::memmove(in.data(), in.data() + pos, have - pos);
        have -= pos;
      }
      SSL_free(ssl);
    }
  }
  ::close(fd);
  SSL_CTX_free(ctx);
}

std::string ExeDir() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string path(buf, n > 0 ? static_cast<size_t>(n) : 0);
  return path.substr(0, path.rfind('/') + 1);
}


struct Summary {
  double median_rate = 0;
  double median_us = 0;
  double p99_us = 0;
  double p999_us = 0;
  double max_us = 0;
  bool ok = true;
};

double PercentileUs(const std::vector<int64_t>& sorted, double fraction) {
  if (sorted.empty()) return 0;
  size_t i = std::min(sorted.size() - 1, static_cast<size_t>(static_cast<double>(sorted.size()) * fraction));
  return static_cast<double>(sorted[i]) / 1000.0;
}

// Rates: the median of the rounds; latencies: pooled over every round.
Summary Summarise(const std::vector<Round>& rounds) {
  Summary s;
  std::vector<double> rates;
  std::vector<int64_t> all;
  for (const Round& r : rounds) {
    s.ok = s.ok && r.ok;
    rates.push_back(r.pushes_per_second);
    all.insert(all.end(), r.latencies.begin(), r.latencies.end());
  }
  std::sort(rates.begin(), rates.end());
  std::sort(all.begin(), all.end());
  if (!rates.empty()) s.median_rate = rates[rates.size() / 2];
  s.median_us = PercentileUs(all, 0.5);
  s.p99_us = PercentileUs(all, 0.99);
  s.p999_us = PercentileUs(all, 0.999);
  s.max_us = all.empty() ? 0 : static_cast<double>(all.back()) / 1000.0;
  return s;
}

void PrintRound(const char* reader, int index, const Round& r) {
  std::vector<int64_t> sorted = r.latencies;
  std::sort(sorted.begin(), sorted.end());
  std::printf("  round %d %-9s %12.0f %11.1f %11.1f %11.1f %11.1f%s\n", index, reader, r.pushes_per_second,
              PercentileUs(sorted, 0.5), PercentileUs(sorted, 0.99), PercentileUs(sorted, 0.999),
              sorted.empty() ? 0.0 : static_cast<double>(sorted.back()) / 1000.0, r.ok ? "" : "  (incomplete)");
}

void PrintSummary(const char* reader, const Summary& s) {
  std::printf("%-27s %12.0f %11.1f %11.1f %11.1f %11.1f%s\n", reader, s.median_rate, s.median_us, s.p99_us,
              s.p999_us, s.max_us, s.ok ? "" : "  (incomplete)");
}

}  // namespace

// quorlin_bench [burst pushes] [paced pushes] [rounds] [pace in microseconds]
int main(int argc, char** argv) {
  RunParameters params;
  params.burst = argc > 1 ? std::atoi(argv[1]) : 100000;
  params.paced = argc > 2 ? std::atoi(argv[2]) : 5000;
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  params.pace = std::chrono::microseconds(argc > 4 ? std::atoi(argv[4]) : 200);
  const size_t capacity = static_cast<size_t>(std::max(params.burst, params.paced));

  test_support::TempDir dir;
  test_support::TestCA ca;
  test_support::PemFiles pem = ca.IssueServer(dir.path(), "server", {"localhost"}, {"127.0.0.1"});
  const std::string ca_file = ExeDir() + "serverca.pem";  // where the library looks
  if (!ca.WriteCert(ca_file)) {
    std::fprintf(stderr, "cannot write %s\n", ca_file.c_str());
    return 1;
  }
  if (::chdir(dir.path().c_str()) != 0) return 1;
  const std::string log_file = dir.File("bench.log");
  auto file_only = std::make_shared<spdlog::logger>("both", std::make_shared<spdlog::sinks::basic_file_sink_mt>(log_file));
  spdlog::register_logger(file_only);

  PushServer server(pem);

  // Both readers connect and log in once and keep their connection for every round.
  Recorder bare_recorder(capacity);
  std::thread bare_thread(BareReader, ca_file, server.port(), &bare_recorder);
  std::unique_ptr<PushSession> bare = server.Accept();

  Recorder lib_recorder(capacity);
  jov::core::ChatManager::getInstance()->setMsgPushCallback(
      [&lib_recorder](const IM::Message::IMMsgDataPushNotify& msg) {
        const std::string& c = msg.content();
        if (c.size() >= kStampDigits) lib_recorder.Add(StampOf(c.data() + c.size()));
      });
  jov::model::UserAccount account;
  account.user_id = 10001;
  account.app_id = 600;
  account.domainId = 2000;
  account.token = "bench";
  jov::model::MsgServerInfo address;
  address.ip = "127.0.0.1";
  address.port = static_cast<uint16_t>(server.port());
  jov::core::Client::getInstance()->login(account, address, {}, {});
  std::unique_ptr<PushSession> lib = server.Accept();

  std::printf("quorlin push benchmark: TLS 1.3 on loopback, one server thread feeding one reader at a time\n");
  std::printf("  per round and reader: %d pushes in %d-push writes (rate), then %d pushes one per write every %lld us "
              "(latency: server write to callback)\n",
              params.burst, params.per_write, params.paced, static_cast<long long>(params.pace.count()));
  std::printf("  %d rounds, readers alternating which goes first; the library logs every push (info) to %s\n", rounds,
              log_file.c_str());
  if (!bare || !lib) {
    std::fprintf(stderr, "a reader did not connect and log in\n");
    return 1;
  }

  std::vector<Round> bare_rounds, lib_rounds;
  double pace_us = 0;
  std::printf("  %-17s %12s %11s %11s %11s %11s\n", "", "pushes/s", "median us", "p99 us", "p99.9 us", "max us");
  for (int r = 0; r < rounds; ++r) {
    for (int k = 0; k < 2; ++k) {
      const bool library_turn = (k == 0) == (r % 2 == 0);
      Round round = library_turn ? lib->Run(params, &lib_recorder) : bare->Run(params, &bare_recorder);
      pace_us = std::max(pace_us, round.pace_us);
      PrintRound(library_turn ? "library" : "bare", r + 1, round);
      (library_turn ? lib_rounds : bare_rounds).push_back(std::move(round));
    }
  }
  bare.reset();  // the bare reader sees the end of its stream
  bare_thread.join();

  const Summary ls = Summarise(lib_rounds);
  const Summary bs = Summarise(bare_rounds);
  std::printf("summary (rate: median of rounds; latencies pooled over %d x %d pushes; real pace %.0f us)\n", rounds,
              params.paced, pace_us);
  std::printf("%-27s %12s %11s %11s %11s %11s\n", "reader", "pushes/s", "median us", "p99 us", "p99.9 us", "max us");
  PrintSummary("libquorlin.so (callback)", ls);
  PrintSummary("bare OpenSSL frame cutter", bs);
  if (bs.median_rate > 0 && bs.median_us > 0 && bs.p99_us > 0) {
    std::printf("ratio library/bare: rate %.2f, median latency %.2f, p99 latency %.2f\n", ls.median_rate / bs.median_rate,
                ls.median_us / bs.median_us, ls.p99_us / bs.p99_us);
  }
  ::unlink(ca_file.c_str());
  return ls.ok && bs.ok ? 0 : 1;
}
