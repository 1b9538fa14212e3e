// Prints pushes per second and the latency from the server's write to the push callback
// (median, 99th percentile) of libquorlin.so over TLS on loopback, the same figures of a
// bare OpenSSL reader that only cuts frames, fed by the same server, and their ratios.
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
#include <mutex>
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

struct Figures {
  double pushes_per_second = 0;
  double median_us = 0;
  double p99_us = 0;
};

// Latencies in nanoseconds collected by whichever reader runs.
struct Recorder {
  std::mutex mutex;
  std::vector<int64_t> latencies;
  std::atomic<int64_t> count{0};
  void Add(int64_t stamp) {
    int64_t now = NowNs();
    std::lock_guard<std::mutex> lock(mutex);
    latencies.push_back(now - stamp);
    count.fetch_add(1);
  }
  void Reset() {
    std::lock_guard<std::mutex> lock(mutex);
    latencies.clear();
    count = 0;
  }
};

Recorder g_recorder;

bool WaitCount(int64_t n, double seconds) {
  auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  while (g_recorder.count.load() < n) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// One TLS connection at a time: answers the first login request, then runs a burst
// (all pushes in large writes) and a paced run (one push per write).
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

  // Accepts one connection and serves it; returns the burst's rate and the paced latencies.
  bool Serve(int burst, int paced, std::chrono::microseconds pace, Figures* figures) {
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return false;
    SSL* ssl = SSL_new(ctx_);
    SSL_set_fd(ssl, fd);
    bool ok = SSL_accept(ssl) == 1 && AnswerLogin(ssl);
    if (ok) {
      g_recorder.Reset();
      const int per_write = 64;
      auto start = Clock::now();
      for (int sent = 0; sent < burst && ok; sent += per_write) {
        std::string batch;
        int64_t stamp = NowNs();
        for (int i = 0; i < per_write && sent + i < burst; ++i) batch += PushFrame(stamp);
        ok = SSL_write(ssl, batch.data(), static_cast<int>(batch.size())) > 0;
      }
      ok = ok && WaitCount(burst, 60);
      figures->pushes_per_second = burst / std::chrono::duration<double>(Clock::now() - start).count();

      g_recorder.Reset();
      for (int i = 0; i < paced && ok; ++i) {
        std::string f = PushFrame(NowNs());
        ok = SSL_write(ssl, f.data(), static_cast<int>(f.size())) > 0;
        std::this_thread::sleep_for(pace);
      }
      ok = ok && WaitCount(paced, 30);
      std::vector<int64_t> lat;
      {
        std::lock_guard<std::mutex> lock(g_recorder.mutex);
        lat = g_recorder.latencies;
      }
      std::sort(lat.begin(), lat.end());
      if (!lat.empty()) {
        figures->median_us = lat[lat.size() / 2] / 1000.0;
        figures->p99_us = lat[std::min(lat.size() - 1, lat.size() * 99 / 100)] / 1000.0;
      }
    }
    SSL_shutdown(ssl);
    SSL_free(ssl);
    ::close(fd);
    return ok;
  }

 private:
  // Reads frames until a login request (259) and answers it with success.
  bool AnswerLogin(SSL* ssl) {
    std::string in;
    char buf[4096];
    while (true) {
      int n = SSL_read(ssl, buf, sizeof buf);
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
          return SSL_write(ssl, f.data(), static_cast<int>(f.size())) > 0;
        }
      }
    }
  }

  SSL_CTX* ctx_;
  int listener_;
  int port_;
};

// A blocking OpenSSL reader that logs in and only cuts frames, taking each push's stamp.
void BareReader(const std::string& ca_file, int port, std::atomic<bool>* stop) {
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
      while (!stop->load()) {
        int n = SSL_read(ssl, in.data() + have, static_cast<int>(in.size() - have));
        if (n <= 0) break;
        have += static_cast<size_t>(n);
        size_t pos = 0;
        while (have - pos >= 16) {
          const unsigned char* p = reinterpret_cast<const unsigned char*>(in.data() + pos);
          uint32_t len = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
          if (have - pos < len) break;
          uint16_t cmd = static_cast<uint16_t>((p[10] << 8) | p[11]);
          if (cmd == 790) g_recorder.Add(StampOf(in.data() + pos + len));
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

}  // namespace

int main(int argc, char** argv) {
  const int burst = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int paced = argc > 2 ? std::atoi(argv[2]) : 5000;
  const auto pace = std::chrono::microseconds(200);

  test_support::TempDir dir;
  test_support::TestCA ca;
  test_support::PemFiles pem = ca.IssueServer(dir.path(), "server", {"localhost"}, {"127.0.0.1"});
  const std::string ca_file = ExeDir() + "serverca.pem";  // where the library looks
  if (!ca.WriteCert(ca_file)) {
    std::fprintf(stderr, "cannot write %s\n", ca_file.c_str());
    return 1;
  }
  if (::chdir(dir.path().c_str()) != 0) return 1;
  auto file_only = std::make_shared<spdlog::logger>(
      "both", std::make_shared<spdlog::sinks::basic_file_sink_mt>(dir.File("bench.log")));
  spdlog::register_logger(file_only);

  PushServer server(pem);

  Figures bare;
  std::atomic<bool> stop{false};
  std::thread reader(BareReader, ca_file, server.port(), &stop);
  bool ok_bare = server.Serve(burst, paced, pace, &bare);
  stop = true;
  reader.join();

  Figures lib;
  jov::core::ChatManager::getInstance()->setMsgPushCallback(
      [](const IM::Message::IMMsgDataPushNotify& msg) {
        const std::string& c = msg.content();
        if (c.size() >= kStampDigits) g_recorder.Add(StampOf(c.data() + c.size()));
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
  bool ok_lib = server.Serve(burst, paced, pace, &lib);

  std::printf("quorlin push benchmark: TLS on loopback, %d pushes in 64-push writes, then %d pushes one per write "
              "every %lld us\n",
              burst, paced, static_cast<long long>(pace.count()));
  std::printf("%-28s %14s %12s %12s\n", "reader", "pushes/s", "median us", "p99 us");
  std::printf("%-28s %14.0f %12.1f %12.1f%s\n", "libquorlin.so (callback)", lib.pushes_per_second, lib.median_us,
              lib.p99_us, ok_lib ? "" : "  (incomplete)");
  std::printf("%-28s %14.0f %12.1f %12.1f%s\n", "bare OpenSSL frame cutter", bare.pushes_per_second, bare.median_us,
              bare.p99_us, ok_bare ? "" : "  (incomplete)");
  if (bare.pushes_per_second > 0 && bare.median_us > 0 && bare.p99_us > 0) {
    std::printf("ratio library/bare: rate %.2f, median latency %.2f, p99 latency %.2f\n",
                lib.pushes_per_second / bare.pushes_per_second, lib.median_us / bare.median_us,
                lib.p99_us / bare.p99_us);
  }
  ::unlink(ca_file.c_str());
  return ok_lib && ok_bare ? 0 : 1;
}
