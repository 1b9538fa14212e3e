#include "evnet/ssl_tcp_client.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "evnet/event_loop.h"
#include "evnet/event_loop_thread.h"
#include "support/temp_dir.h"
#include "support/test_ca.h"
#include "support/wait.h"
#include "test_servers.h"

namespace evnet {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test_support::WaitUntil;

constexpr double kTimeout = 0.4;   // connecting time-out in these tests
constexpr double kInterval = 0.15;  // reconnect interval in these tests

struct Event {
  TCPConn::Status status;
  uint64_t id;
  int fd;
  std::string name;
  Clock::time_point at;
};

std::string Describe(const std::vector<Event>& events) {
  std::string s;
  for (const auto& e : events) s += "[" + std::to_string(e.status) + " id=" + std::to_string(e.id) + "]";
  return s;
}

// Everything the client reports, in order, readable from the test thread.
class Recorder {
 public:
  void Add(const SSLTCPConnPtr& c) {
    std::lock_guard<std::mutex> l(mu_);
    events_.push_back({c->status(), c->id(), c->fd(), c->name(), Clock::now()});
  }
  void AddBytes(Buffer* b) {
    std::lock_guard<std::mutex> l(mu_);
    bytes_ += b->RetrieveAllAsString();
  }
  std::vector<Event> events() {
    std::lock_guard<std::mutex> l(mu_);
    return events_;
  }
  std::string bytes() {
    std::lock_guard<std::mutex> l(mu_);
    return bytes_;
  }
  size_t Count(TCPConn::Status s) {
    std::lock_guard<std::mutex> l(mu_);
    size_t n = 0;
    for (auto& e : events_) n += e.status == s;
    return n;
  }

 private:
  std::mutex mu_;
  std::vector<Event> events_;
  std::string bytes_;
};

class SSLTCPClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ca_file_ = dir_.File("serverca.pem");
    ASSERT_TRUE(ca_.WriteCert(ca_file_));
    good_ = ca_.IssueServer(dir_.path(), "server", {"kelvora.test"}, {"127.0.0.1"});
    loop_thread_.Start(true);
  }
  void TearDown() override {
    // Decision: the client goes on its loop thread, then the loop stops.
    if (client_) {
      std::atomic<bool> done{false};
      loop()->RunInLoop([&] {
        client_.reset();
        done = true;
      });
      WaitUntil([&] { return done.load(); }, 5s);
    }
    loop_thread_.Stop(true);
  }
  EventLoop* loop() { return loop_thread_.loop(); }

  void MakeClient(const std::string& addr, const std::string& ca_file, const std::string& dns = std::string()) {
    client_ = std::make_unique<SSLTCPClient>(loop(), addr, "tcp_client", ca_file);
    client_->set_connecting_timeout(Duration(kTimeout));
    client_->set_reconnect_interval(Duration(kInterval));
    client_->set_dns_server(dns);
    client_->SetConnectionCallback([this](const SSLTCPConnPtr& c) { rec_.Add(c); });
    client_->SetMessageCallback([this](const SSLTCPConnPtr&, Buffer* b) { rec_.AddBytes(b); });
  }

  // Two failures reported through the callback, the second one a retry made
  // about one reconnect interval after the first.
  void ExpectFailedAndRetried(const char* what) {
    SCOPED_TRACE(what);
    ASSERT_TRUE(WaitUntil([&] { return rec_.Count(TCPConn::kDisconnected) >= 2; }, test_support::kStateDeadline));
    auto ev = rec_.events();
    EXPECT_EQ(rec_.Count(TCPConn::kConnected), 0u);
    EXPECT_EQ(ev[0].status, TCPConn::kDisconnected);
    EXPECT_EQ(ev[0].fd, -1);
    EXPECT_EQ(ev[0].name, "");
    EXPECT_GE(ev[1].at - ev[0].at, std::chrono::duration<double>(kInterval * 0.9));
    EXPECT_EQ(client_->conn(), nullptr);
  }

  test_support::TempDir dir_;
  test_support::TestCA ca_;
  std::string ca_file_;
  test_support::PemFiles good_;
  EventLoopThread loop_thread_;
  std::unique_ptr<SSLTCPClient> client_;
  Recorder rec_;
};

// Echoes what it reads until the client goes.
void Echo(SSL* ssl) {
  char buf[4096];
  for (int idle = 0; idle < 25;) {
    int n = SSL_read(ssl, buf, sizeof(buf));
    if (n > 0) {
      SSL_write(ssl, buf, n);
      idle = 0;
    } else if (SSL_get_error(ssl, n) == SSL_ERROR_ZERO_RETURN) {
      return;
    } else {
      ++idle;  // receive time-out; the session ends after a few seconds idle
    }
  }
}

TEST_F(SSLTCPClientTest, ConnectsVerifiedByIpExchangesBytesAndReconnectsAfterServerClose) {
  std::atomic<int> sessions{0};
  evnet_test::TlsServer server(good_.cert, good_.key, [&](SSL* ssl) {
    if (++sessions == 1) {
      SSL_write(ssl, "hello", 5);
      char buf[64];
      int n = SSL_read(ssl, buf, sizeof(buf));  // the client's "ping", then the server closes
      if (n > 0) SSL_write(ssl, buf, n);
      return;
    }
    Echo(ssl);
  });
  MakeClient(server.addr(), ca_file_);
  client_->Connect();
  ASSERT_TRUE(WaitUntil([&] { return rec_.bytes() == "hello"; }, test_support::kStateDeadline)) << rec_.bytes();
  auto conn = client_->conn();
  ASSERT_TRUE(conn);
  EXPECT_TRUE(conn->IsConnected());
  EXPECT_EQ(conn->remote_addr(), server.addr());
  Buffer ping;
  ping.Append(std::string("ping"));
  conn->Send(&ping);  // from this thread: consumed at once, written on the loop
  EXPECT_EQ(ping.length(), 0u);

  // The server answers and closes: one closing report, then a new connection.
  ASSERT_TRUE(WaitUntil([&] { return rec_.Count(TCPConn::kConnected) == 2; }, test_support::kStateDeadline)) << Describe(rec_.events());
  auto ev = rec_.events();
  ASSERT_EQ(ev.size(), 3u);
  EXPECT_EQ(ev[0].status, TCPConn::kConnected);
  EXPECT_EQ(ev[1].status, TCPConn::kDisconnecting);
  EXPECT_EQ(ev[1].id, ev[0].id);
  EXPECT_EQ(ev[2].id, ev[0].id + 1);
  EXPECT_EQ(ev[0].name, "tcp_client");
  EXPECT_GE(ev[2].at - ev[1].at, std::chrono::duration<double>(kInterval * 0.9));
  EXPECT_EQ(rec_.bytes(), "helloping");
  EXPECT_FALSE(conn->IsConnected());
  EXPECT_NE(client_->conn(), conn);

  // Disconnect: one closing report and no reconnection.
  client_->Disconnect();
  ASSERT_TRUE(WaitUntil([&] { return rec_.Count(TCPConn::kDisconnecting) == 2; }, test_support::kStateDeadline));
  std::this_thread::sleep_for(std::chrono::duration<double>(kInterval * 3));
  EXPECT_EQ(rec_.events().size(), 4u);
  EXPECT_EQ(client_->conn(), nullptr);
}

TEST_F(SSLTCPClientTest, ResolvesHostNameThroughDnsAndSendsSni) {
  evnet_test::TlsServer server(good_.cert, good_.key, Echo);
  evnet_test::FakeDns dns({{"kelvora.test", {"127.0.0.1", "127.0.0.2"}}});
  MakeClient("kelvora.test:" + std::to_string(server.port()), ca_file_, dns.addr());
  client_->Connect();
  ASSERT_TRUE(WaitUntil([&] { return rec_.Count(TCPConn::kConnected) == 1; }, test_support::kStateDeadline));
  EXPECT_EQ(server.last_sni(), "kelvora.test");
  EXPECT_GE(dns.queries(), 1);
  // A large message crosses intact in both directions.
  std::string big;
  for (int i = 0; i < 300000; ++i) big.push_back(static_cast<char>('a' + i % 23));
  Buffer out;
  out.Append(big);
  loop()->RunInLoop([&] { client_->conn()->Send(&out); });
  ASSERT_TRUE(WaitUntil([&] { return rec_.bytes().size() >= big.size(); }, test_support::kStateDeadline)) << rec_.bytes().size();
  EXPECT_TRUE(rec_.bytes() == big);
}

// Every bad peer ends in a reported failed attempt and a retry one interval later.
TEST_F(SSLTCPClientTest, RefusedPort) {
  MakeClient("127.0.0.1:" + std::to_string(evnet_test::RefusedPort()), ca_file_);
  client_->Connect();
  ExpectFailedAndRetried("refused");
}

TEST_F(SSLTCPClientTest, TarpitTimesOut) {
  evnet_test::Tarpit tarpit;
  MakeClient("127.0.0.1:" + std::to_string(tarpit.port()), ca_file_);
  auto start = Clock::now();
  client_->Connect();
  ExpectFailedAndRetried("tarpit");
  auto first = rec_.events()[0].at - start;
  EXPECT_GE(first, std::chrono::duration<double>(kTimeout * 0.9));
  EXPECT_LT(first, std::chrono::duration<double>(kTimeout + 1.0));
}

TEST_F(SSLTCPClientTest, PeerClosesMidHandshake) {
  evnet_test::MidHandshakeCloser peer;
  MakeClient("127.0.0.1:" + std::to_string(peer.port()), ca_file_);
  client_->Connect();
  ExpectFailedAndRetried("mid-handshake close");
  EXPECT_GE(peer.closed(), 1);
}

TEST_F(SSLTCPClientTest, NameThatDoesNotResolve) {
  evnet_test::FakeDns dns(std::map<std::string, std::vector<std::string>>{{"kelvora.test", {"127.0.0.1"}}});
  MakeClient("nowhere.invalid:443", ca_file_, dns.addr());
  client_->Connect();
  ExpectFailedAndRetried("NXDOMAIN");
}

TEST_F(SSLTCPClientTest, SilentDnsServerIsBoundedByTheConnectTimeout) {
  evnet_test::FakeDns dns({}, /*silent=*/true);
  MakeClient("kelvora.test:443", ca_file_, dns.addr());
  client_->Connect();
  ExpectFailedAndRetried("silent DNS");
}

TEST_F(SSLTCPClientTest, CertificateFromAnotherCa) {
  test_support::TestCA other("Unrelated CA");
  auto forged = other.IssueServer(dir_.path(), "forged", {"kelvora.test"}, {"127.0.0.1"});
  evnet_test::TlsServer server(forged.cert, forged.key, Echo);
  MakeClient(server.addr(), ca_file_);
  client_->Connect();
  ExpectFailedAndRetried("other CA");
}

TEST_F(SSLTCPClientTest, CertificateForAnotherHost) {
  auto wrong = ca_.IssueServer(dir_.path(), "wrong", {"other.test"}, {"127.0.0.9"});
  evnet_test::TlsServer server(wrong.cert, wrong.key, Echo);
  evnet_test::FakeDns dns(std::map<std::string, std::vector<std::string>>{{"kelvora.test", {"127.0.0.1"}}});
  {
    SCOPED_TRACE("by IP");
    MakeClient(server.addr(), ca_file_);
    client_->Connect();
    ExpectFailedAndRetried("IP not in certificate");
  }
  client_->Disconnect();
  loop()->RunInLoop([this] { client_.reset(); });
  ASSERT_TRUE(WaitUntil([&] { return client_ == nullptr; }, test_support::kStateDeadline));
  Recorder fresh;
  client_ = std::make_unique<SSLTCPClient>(loop(), "kelvora.test:" + std::to_string(server.port()), "c", ca_file_);
  client_->set_dns_server(dns.addr());
  client_->set_reconnect_interval(Duration(kInterval));
  client_->SetConnectionCallback([&](const SSLTCPConnPtr& c) { fresh.Add(c); });
  client_->Connect();
  ASSERT_TRUE(WaitUntil([&] { return fresh.Count(TCPConn::kDisconnected) >= 2; }, test_support::kStateDeadline)) << "name not in certificate";
  EXPECT_EQ(fresh.Count(TCPConn::kConnected), 0u);
}

TEST_F(SSLTCPClientTest, MissingCaFileFailsEveryAttempt) {
  evnet_test::TlsServer server(good_.cert, good_.key, Echo);
  MakeClient(server.addr(), dir_.File("absent.pem"));
  client_->Connect();
  ExpectFailedAndRetried("no CA file");
  EXPECT_EQ(server.handshakes(), 0);
}

TEST_F(SSLTCPClientTest, DisconnectDuringAttemptReportsOnceAndStopsRetrying) {
  evnet_test::Tarpit tarpit;
  MakeClient("127.0.0.1:" + std::to_string(tarpit.port()), ca_file_);
  client_->set_connecting_timeout(Duration(30.0));
  client_->Connect();
  std::this_thread::sleep_for(50ms);  // the attempt is waiting on the tarpit
  client_->Disconnect();
  ASSERT_TRUE(WaitUntil([&] { return rec_.Count(TCPConn::kDisconnected) == 1; }, test_support::kStateDeadline));
  std::this_thread::sleep_for(std::chrono::duration<double>(kInterval * 3));
  EXPECT_EQ(rec_.events().size(), 1u);

  // After Disconnect a new Connect makes one attempt whose failure is not retried.
  client_->set_connecting_timeout(Duration(kTimeout));
  client_->Connect();
  ASSERT_TRUE(WaitUntil([&] { return rec_.Count(TCPConn::kDisconnected) == 2; }, test_support::kStateDeadline));
  std::this_thread::sleep_for(std::chrono::duration<double>(kInterval * 3));
  EXPECT_EQ(rec_.events().size(), 2u);
}

TEST_F(SSLTCPClientTest, DestroyingLoopWithPendingRetryDoesNotHang) {
  MakeClient("127.0.0.1:" + std::to_string(evnet_test::RefusedPort()), ca_file_);
  client_->set_reconnect_interval(Duration(60.0));
  client_->Connect();
  ASSERT_TRUE(WaitUntil([&] { return rec_.Count(TCPConn::kDisconnected) == 1; }, test_support::kStateDeadline));
  auto start = Clock::now();
  loop_thread_.Stop(true);  // the retry timer is left pending in a stopped loop
  client_.reset();          // destroyed after its loop stopped
  EXPECT_LT(Clock::now() - start, 2s);
}

// Waits for flag up to a few seconds; server sessions use it to keep a connection open
// until the test has looked.
void WaitFlag(const std::atomic<bool>& flag) {
  for (auto until = Clock::now() + 5s; !flag.load() && Clock::now() < until;) std::this_thread::sleep_for(1ms);
}

// The server's last record arrives in the same read as a record that does not decrypt: the
// data is delivered and the connection closes at once, not when a later write fails.
TEST_F(SSLTCPClientTest, FatalRecordAfterDataDeliversTheDataThenCloses) {
  std::atomic<int> sessions{0};
  std::atomic<bool> release{false};
  evnet_test::TlsServer server(good_.cert, good_.key, [&](SSL* ssl) {
    if (++sessions == 1) {
      std::this_thread::sleep_for(100ms);  // the client has its connection object by now
      const int fd = SSL_get_fd(ssl);
      int on = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_CORK, &on, sizeof on);  // both records in one segment
      SSL_write(ssl, "last words", 10);
      unsigned char broken[5 + 32] = {0x17, 0x03, 0x03, 0x00, 0x20};  // application data, bad tag
      std::memset(broken + 5, 0xA5, 32);
      ASSERT_EQ(::write(fd, broken, sizeof broken), static_cast<ssize_t>(sizeof broken));
      int off = 0;
      setsockopt(fd, IPPROTO_TCP, TCP_CORK, &off, sizeof off);
    }
    WaitFlag(release);  // the socket stays open: nothing else tells the client
  });
  MakeClient(server.addr(), ca_file_);
  client_->Connect();
  ASSERT_TRUE(WaitUntil([&] { return rec_.bytes() == "last words"; }, test_support::kStateDeadline)) << rec_.bytes();
  EXPECT_TRUE(WaitUntil([&] { return rec_.Count(TCPConn::kDisconnecting) >= 1; }, test_support::kStateDeadline)) << Describe(rec_.events());
  release = true;
}

// A read pass stops at its budget while OpenSSL still holds whole records it read ahead
// from the socket; nothing more comes, yet those records are delivered.
TEST_F(SSLTCPClientTest, RecordsHeldInsideOpenSslAtTheReadBudgetAreDelivered) {
  std::atomic<int> sessions{0};
  std::atomic<bool> loop_busy{false}, written{false}, release{false};
  std::string sent;
  for (int i = 0; i < 10; ++i) sent += std::string(1000, static_cast<char>('a' + i));
  evnet_test::TlsServer server(good_.cert, good_.key, [&](SSL* ssl) {
    if (++sessions == 1) {
      WaitFlag(loop_busy);
      for (int i = 0; i < 10; ++i) SSL_write(ssl, sent.data() + i * 1000, 1000);  // ten records
      written = true;
    }
    WaitFlag(release);
  });
  MakeClient(server.addr(), ca_file_);
  client_->SetConnectionCallback([this](const SSLTCPConnPtr& c) {
    if (c->IsConnected()) c->set_read_budget(4096);
    rec_.Add(c);
  });
  client_->Connect();
  ASSERT_TRUE(WaitUntil([&] { return rec_.Count(TCPConn::kConnected) == 1; }, test_support::kStateDeadline));
  // The loop is held while all ten records land in the socket, so that the next read pass
  // takes them into OpenSSL at once and stops at the budget halfway through.
  loop()->RunInLoop([&] {
    loop_busy = true;
    WaitFlag(written);
    std::this_thread::sleep_for(50ms);
  });
  EXPECT_TRUE(WaitUntil([&] { return rec_.bytes().size() == sent.size(); }, test_support::kStateDeadline)) << rec_.bytes().size();
  EXPECT_EQ(rec_.bytes(), sent);
  release = true;
}

}  // namespace
}  // namespace evnet
