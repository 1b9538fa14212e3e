// Prints pushes per second and the latency from the server's write to the push callback
// of libquorlin.so over TLS on loopback beside the same figures of a bare OpenSSL reader
// that only cuts frames, fed by the same server (frames built before the clock starts,
// TCP_NODELAY), for 100 B, 1 KiB and 9 KiB pushes, and the ratios library/bare. Both
// readers stay connected for the whole run and are measured in interleaved rounds with
// the same recording code; every figure is printed as the median and range of the rounds.
// The library is used through its exported interface only and logs through its own
// logger set-up (console and daily file), as in the client program.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/spread.h"
#include "quorlin/jov/core/chat_manager.h"
#include "quorlin/jov/core/client.h"
#include "quorlin/jov/core/jov_logger.h"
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

// A push of frame_size bytes in all whose content ends with a 20-digit send time. The
// frame is built once; only the stamp is written into it before a write.
std::string PushFrame(size_t frame_size) {
  std::string body;
  body += '\x08';
  Varint(&body, 7);  // from
  body += '\x10';
  Varint(&body, 10001);  // to
  body += '\x18';
  Varint(&body, 1);
  Text(&body, 4, "online_push_notification");
  const std::string head = "{\"msgTitle\":\"bench\",\"fill\":\"";
  const size_t fixed = 16 + body.size() + 1 + 2 + head.size() + 2 + kStampDigits;  // tag, length, tail
  std::string content = head + std::string(frame_size > fixed ? frame_size - fixed : 0, 'x') + "\"}";
  content += std::string(kStampDigits, '0');
  Text(&body, 5, content);
  return Frame(790, body);
}

void Stamp(char* frame_end, int64_t stamp_ns) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%020lld", static_cast<long long>(stamp_ns));
  std::memcpy(frame_end - kStampDigits, digits, kStampDigits);
}

// The stamp that ends a push's content (zero in pushes that carry none). Cheap next to
// what is measured: no allocation, no library call.
int64_t StampOf(const char* content_end) {
  int64_t stamp = 0;
  for (const char* digit = content_end - kStampDigits; digit < content_end; ++digit) stamp = stamp * 10 + (*digit - '0');
  return stamp;
}

// Latencies in nanoseconds of one reader. Each reader has its own recorder with room
// for a whole run reserved up front, and records without a lock: the figures of both
// readers carry exactly the same recording cost.
class Recorder {
 public:
  explicit Recorder(size_t capacity) : latencies_(capacity) {}
  // Called by the reader's one thread only.
  // Pushes without a stamp are counted only: the clock is read for those that carry one.
  void Add(int64_t stamp) {
    const size_t i = count_.load(std::memory_order_relaxed);
    if (i < latencies_.size()) latencies_[i] = stamp ? NowNs() - stamp : 0;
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
  size_t frame_size = 0;  // bytes per push, header included
  int burst = 0;          // pushes of the throughput run
  int per_write = 0;      // pushes per write in that run
  int paced = 0;          // pushes of the latency run, one per write
  std::chrono::microseconds pace{200};
};

// What one round measured for one reader at one size.
struct Round {
  bool ok = false;
  double pushes_per_second = 0;
  std::vector<int64_t> latencies;  // sorted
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

  // A burst (every write holds per_write pushes, built before the clock starts; timed
  // until the reader recorded the last one), then the paced run (one push per write)
  // whose latencies are kept.
  // settle: run untimed after the burst, so that the latency run starts from an idle
  // reader (the library's logger has written the burst's lines by then).
  Round Run(const RunParameters& p, Recorder* recorder, const std::function<void()>& settle) {
    Round round;
    bool ok = true;
    const std::string push = PushFrame(p.frame_size);
    std::string batch;
    for (int i = 0; i < p.per_write; ++i) batch += push;
    const int writes = (p.burst + p.per_write - 1) / p.per_write;
    const int burst = writes * p.per_write;

    recorder->Reset();
    auto start = Clock::now();
    for (int w = 0; w < writes && ok; ++w) {
      Stamp(&batch[0] + batch.size(), NowNs());  // only the last push of a write carries a live stamp
      ok = SSL_write(ssl_, batch.data(), static_cast<int>(batch.size())) > 0;
    }
    ok = ok && WaitCount(*recorder, static_cast<size_t>(burst), 60);
    round.pushes_per_second = burst / std::chrono::duration<double>(Clock::now() - start).count();
    if (settle) settle();

    std::string one = push;
    recorder->Reset();
    for (int i = 0; i < p.paced && ok; ++i) {
      Stamp(&one[0] + one.size(), NowNs());
      ok = SSL_write(ssl_, one.data(), static_cast<int>(one.size())) > 0;
      std::this_thread::sleep_for(p.pace);
    }
    ok = ok && WaitCount(*recorder, static_cast<size_t>(p.paced), 30);
    round.latencies = recorder->Take();
    std::sort(round.latencies.begin(), round.latencies.end());
    round.ok = ok;
    return round;
  }

 private:
  SSL* ssl_;
  int fd_;
};

void NoDelay(int fd) {
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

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
    NoDelay(fd);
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
  pthread_setname_np(pthread_self(), "bare reader");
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


double PercentileUs(const std::vector<int64_t>& sorted, double fraction) {
  if (sorted.empty()) return 0;
  size_t i = std::min(sorted.size() - 1, static_cast<size_t>(static_cast<double>(sorted.size()) * fraction));
  return static_cast<double>(sorted[i]) / 1000.0;
}

using bench::Spread;
using bench::SpreadOf;

std::string Show(const Spread& s, const char* format) {
  char text[128];
  char median[32], low[32], high[32];
  std::snprintf(median, sizeof median, format, s.median);
  std::snprintf(low, sizeof low, format, s.low);
  std::snprintf(high, sizeof high, format, s.high);
  std::snprintf(text, sizeof text, "%s [%s..%s]", median, low, high);
  return text;
}

struct Figures {
  Spread rate, median_us, p99_us;
  bool ok = true;
};

Figures FiguresOf(const std::vector<Round>& rounds) {
  Figures f;
  std::vector<double> rates, medians, p99s;
  for (const Round& r : rounds) {
    f.ok = f.ok && r.ok;
    rates.push_back(r.pushes_per_second);
    medians.push_back(PercentileUs(r.latencies, 0.5));
    p99s.push_back(PercentileUs(r.latencies, 0.99));
  }
  f.rate = SpreadOf(rates);
  f.median_us = SpreadOf(medians);
  f.p99_us = SpreadOf(p99s);
  return f;
}

// Per-round ratios library/bare (rounds are paired: same round, same size).
Spread RatioOf(const std::vector<Round>& lib, const std::vector<Round>& bare, double (*figure)(const Round&)) {
  std::vector<double> ratios;
  for (size_t i = 0; i < lib.size() && i < bare.size(); ++i) {
    const double b = figure(bare[i]);
    if (b > 0) ratios.push_back(figure(lib[i]) / b);
  }
  return SpreadOf(ratios);
}

double RateOf(const Round& r) { return r.pushes_per_second; }
double P99Of(const Round& r) { return PercentileUs(r.latencies, 0.99); }
double MedianOf(const Round& r) { return PercentileUs(r.latencies, 0.5); }

RunParameters ParametersFor(size_t frame_size, int paced, std::chrono::microseconds pace) {
  RunParameters p;
  p.frame_size = frame_size;
  // About 48 MiB per burst, between 10 000 and 200 000 pushes, in writes of about 64 KiB.
  p.burst = static_cast<int>(std::clamp<size_t>((48u << 20) / frame_size, 10000, 200000));
  p.per_write = static_cast<int>(std::max<size_t>(1, (64u << 10) / frame_size));
  p.paced = paced;
  p.pace = pace;
  return p;
}

}  // namespace

// quorlin_bench [rounds] [paced pushes per round] [pace in microseconds] [sizes, e.g. 100,1024]
int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const int paced = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2000;
  const std::chrono::microseconds pace(argc > 3 ? std::atoi(argv[3]) : 200);
  std::vector<size_t> sizes = {100, 1024, 9 * 1024};
  if (argc > 4) {
    sizes.clear();
    for (const char* at = argv[4]; *at;) {
      char* end;
      const unsigned long size = std::strtoul(at, &end, 10);
      if (end == at || size < 100 || size > 10000) {
        std::fprintf(stderr, "sizes: a comma-separated list of push sizes from 100 to 10000 bytes\n");
        return 2;
      }
      sizes.push_back(size);
      at = *end == ',' ? end + 1 : end;
    }
  }

  // The figures go to the original standard output; the library's console sink writes
  // into a file (fd 1 is redirected below), as it would into a terminal or a pipe.
  FILE* out = ::fdopen(::dup(STDOUT_FILENO), "w");
  if (!out) return 1;

  test_support::TempDir dir;
  test_support::TestCA ca;
  test_support::PemFiles pem = ca.IssueServer(dir.path(), "server", {"localhost"}, {"127.0.0.1"});
  const std::string ca_file = ExeDir() + "serverca.pem";  // where the library looks
  if (!ca.WriteCert(ca_file)) {
    std::fprintf(stderr, "cannot write %s\n", ca_file.c_str());
    return 1;
  }
  if (::chdir(dir.path().c_str()) != 0) return 1;
  const std::string console_file = dir.File("console.txt");
  std::fflush(stdout);
  if (!std::freopen(console_file.c_str(), "w", stdout)) return 1;

  PushServer server(pem);
  size_t capacity = static_cast<size_t>(paced);
  for (size_t size : sizes) capacity = std::max(capacity, static_cast<size_t>(ParametersFor(size, paced, pace).burst));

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

  std::fprintf(out, "quorlin push benchmark: TLS 1.3 on loopback, TCP_NODELAY, frames built before the clock starts;\n");
  std::fprintf(out, "  one server thread feeds one reader at a time; the library logs every push (info) through its\n");
  std::fprintf(out, "  own \"both\" logger: console sink into %s, daily file under %s/logs\n", console_file.c_str(),
               dir.path().c_str());
  std::fprintf(out, "  %d rounds; in each round, per size, both readers run back to back (which goes first alternates)\n",
               rounds);
  std::fprintf(out, "  the rate counts until the reader's callback saw the last push of the burst; before the latency\n"
                    "  run the library's logger is flushed (untimed), so that its writer is done with the burst\n");
  for (size_t size : sizes) {
    RunParameters p = ParametersFor(size, paced, pace);
    std::fprintf(out, "  %5zu B pushes: burst of %d in writes of %d pushes (rate), then %d pushes one per write every "
                 "%lld us (latency: server write to push callback)\n",
                 size, p.burst, p.per_write, p.paced, static_cast<long long>(p.pace.count()));
  }
  if (!bare || !lib) {
    std::fprintf(stderr, "a reader did not connect and log in\n");
    return 1;
  }

  std::vector<std::vector<Round>> lib_rounds(sizes.size()), bare_rounds(sizes.size());
  for (int r = 0; r < rounds; ++r) {
    for (size_t s = 0; s < sizes.size(); ++s) {
      RunParameters p = ParametersFor(sizes[s], paced, pace);
      for (int k = 0; k < 2; ++k) {
        const bool library_turn = (k == 0) == ((r + static_cast<int>(s)) % 2 == 0);
        Round round = library_turn ? lib->Run(p, &lib_recorder, [] { GetInstance().GetLogger()->flush(); })
                                   : bare->Run(p, &bare_recorder, {});
        std::fprintf(out, "  round %d %5zu B %-8s %10.0f pushes/s  median %7.1f us  p99 %7.1f us%s\n", r + 1, sizes[s],
                     library_turn ? "library" : "bare", round.pushes_per_second, MedianOf(round), P99Of(round),
                     round.ok ? "" : "  (incomplete)");
        std::fflush(out);
        (library_turn ? lib_rounds : bare_rounds)[s].push_back(std::move(round));
      }
    }
  }
  bare.reset();  // the bare reader sees the end of its stream
  bare_thread.join();

  bool ok = true;
  std::fprintf(out, "\nsummary: median [min..max] over %d rounds; latencies per round over %d paced pushes\n", rounds,
               paced);
  std::fprintf(out, "%7s %-8s %36s %30s %30s\n", "size", "reader", "pushes/s", "median latency us", "p99 latency us");
  for (size_t s = 0; s < sizes.size(); ++s) {
    const Figures l = FiguresOf(lib_rounds[s]);
    const Figures b = FiguresOf(bare_rounds[s]);
    ok = ok && l.ok && b.ok;
    std::fprintf(out, "%5zu B %-8s %36s %30s %30s\n", sizes[s], "library", Show(l.rate, "%.0f").c_str(),
                 Show(l.median_us, "%.1f").c_str(), Show(l.p99_us, "%.1f").c_str());
    std::fprintf(out, "%5zu B %-8s %36s %30s %30s\n", sizes[s], "bare", Show(b.rate, "%.0f").c_str(),
                 Show(b.median_us, "%.1f").c_str(), Show(b.p99_us, "%.1f").c_str());
  }
  std::fprintf(out, "\nratio library/bare per round, median [min..max] (goals: rate >= 0.90, p99 latency <= 1.20)\n");
  for (size_t s = 0; s < sizes.size(); ++s) {
    std::fprintf(out, "%5zu B  rate %s  median latency %s  p99 latency %s\n", sizes[s],
                 Show(RatioOf(lib_rounds[s], bare_rounds[s], RateOf), "%.2f").c_str(),
                 Show(RatioOf(lib_rounds[s], bare_rounds[s], MedianOf), "%.2f").c_str(),
                 Show(RatioOf(lib_rounds[s], bare_rounds[s], P99Of), "%.2f").c_str());
  }
  std::fflush(out);
  ::unlink(ca_file.c_str());
  return ok ? 0 : 1;
}
