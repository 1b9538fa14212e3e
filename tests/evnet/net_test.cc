/*
 * Tests the networking layer against a live loop thread. It covers address splitting, parsing and
 * formatting, the DNS resolver against local fake servers, fd channels over a socket pair, and TCP
 * connections whose far end is a plain socket the test reads and writes. LoopTest starts and stops
 * the loop thread and offers RunSync, so loop-owned objects are created, inspected and destroyed
 * on that thread. TCPConnTest builds a connection on one end of a Unix socket pair. Its callbacks
 * record statuses and received bytes under a mutex. Report counts are checked after short sleeps
 * so that a late extra report would be caught.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "evnet/dns_resolver.h"
#include "evnet/event_loop.h"
#include "evnet/event_loop_thread.h"
#include "evnet/fd_channel.h"
#include "evnet/handles.h"
#include "evnet/sockets.h"
#include "evnet/tcp_conn.h"
#include "support/wait.h"
#include "test_servers.h"

namespace evnet {
namespace {

using namespace std::chrono_literals;
using test_support::WaitUntil;

TEST(SocketsTest, SplitHostPort) {
  // Each row holds an address, whether splitting it succeeds and, on success, the expected host
  // and port.
  struct Row {
    const char* addr;
    bool ok;
    const char* host;
    int port;
  };
  const Row rows[] = {
      {"10.0.0.1:443", true, "10.0.0.1", 443},
      {"[::1]:80", true, "::1", 80},
      {"fe80::1]:80", true, "fe80::1", 80},
      {":80", true, "", 80},
      {"example.org:x", true, "example.org", 0},
      {"10.0.0.1:", false, "", 0},
      {"10.0.0.1", false, "", 0},
      {"[::1:80", false, "", 0},
      {"", false, "", 0},
      {"10.0.0.1:70000", false, "", 0},  // would wrap to another port
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.addr);
    std::string host;
    // port starts at -1 so a successful split must have written it; host and port are not checked
    // when splitting fails.
    int port = -1;
    ASSERT_EQ(sockets::SplitHostPort(r.addr, host, port), r.ok);
    if (r.ok) {
      EXPECT_EQ(host, r.host);
      EXPECT_EQ(port, r.port);
    }
  }
}

TEST(SocketsTest, ParseAndFormatAddresses) {
  sockaddr_storage ss;
  ASSERT_TRUE(sockets::ParseFromIPPort("10.0.0.1:443", ss));
  auto* sin = reinterpret_cast<sockaddr_in*>(&ss);
  EXPECT_EQ(sin->sin_family, AF_INET);
  // sin_port is in network byte order: 443 is 0x01BB, so the first byte is 0x01 and the second
  // 0xBB.
  const auto* port = reinterpret_cast<const unsigned char*>(&sin->sin_port);
  EXPECT_EQ(port[0], 0x01);
  EXPECT_EQ(port[1], 0xBB);
  const auto* a = reinterpret_cast<const unsigned char*>(&sin->sin_addr);
  EXPECT_EQ(std::vector<int>(a, a + 4), (std::vector<int>{10, 0, 0, 1}));
  EXPECT_EQ(sockets::ToIPPort(ss), "10.0.0.1:443");

  ASSERT_TRUE(sockets::ParseFromIPPort("[::1]:80", ss));
  EXPECT_EQ(ss.ss_family, AF_INET6);
  EXPECT_EQ(sockets::ToIPPort(ss), "[::1]:80");

  // A host name is not an IP literal, so parsing fails; ss is then expected to read as the zero
  // address.
  EXPECT_FALSE(sockets::ParseFromIPPort("kelvora.test:443", ss));
  EXPECT_TRUE(sockets::IsZeroAddress(ss));
  // The overload that returns the address gives the zero address for text with no port.
  EXPECT_TRUE(sockets::IsZeroAddress(sockets::ParseFromIPPort("no-port")));
  EXPECT_EQ(sockets::ErrorText(ECONNREFUSED), "Connection refused");

  // CreateSocket is expected to set close-on-exec on the descriptor it returns.
  int fd = sockets::CreateSocket();
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
  close(fd);
}

class LoopTest : public ::testing::Test {
 protected:
  void SetUp() override { thread_.Start(true); }
  void TearDown() override { thread_.Stop(true); }
  EventLoop* loop() { return thread_.loop(); }
  // Posts f to the loop and waits until it has run, so tests touch loop-owned objects only on the
  // loop thread.
  void RunSync(const Functor& f) {
    std::atomic<bool> done{false};
    loop()->RunInLoop([&] {
      f();
      done = true;
    });
    ASSERT_TRUE(WaitUntil([&] { return done.load(); }, test_support::kStateDeadline));
  }
  // The number of entries of a list the loop thread fills, read on that thread.
  size_t CallsOnLoop(const std::vector<std::string>& calls) {
    size_t count = 0;
    RunSync([&] { count = calls.size(); });
    return count;
  }
  EventLoopThread thread_;
};

// ---------------------------------------------------------------------------

struct DnsResult {
  std::mutex mu;
  int calls = 0;
  std::vector<std::string> ips;
  // Counts each report and appends its addresses as dotted text in the order given, so a second
  // report would show in both calls and ips.
  void Set(const std::vector<in_addr>& addrs) {
    std::lock_guard<std::mutex> l(mu);
    ++calls;
    for (auto a : addrs) {
      char t[INET_ADDRSTRLEN];
      inet_ntop(AF_INET, &a, t, sizeof(t));
      ips.push_back(t);
    }
  }
  int Calls() {
    std::lock_guard<std::mutex> l(mu);
    return calls;
  }
};

TEST_F(LoopTest, DnsResolverReportsOnceWhateverHappens) {
  // One fake server answers kelvora.test with two addresses. The second, created with true, is the
  // server that the time-out and cancel rows expect never to reply.
  evnet_test::FakeDns dns({{"kelvora.test", {"10.1.2.3", "10.1.2.4"}}});
  evnet_test::FakeDns silent({}, true);
  struct Row {
    const char* what;
    std::string host;
    std::string server;
    bool cancel;
    int calls;
    std::vector<std::string> ips;
  };
  const std::vector<Row> rows = {
      {"resolved in order", "kelvora.test", dns.addr(), false, 1, {"10.1.2.3", "10.1.2.4"}},
      {"NXDOMAIN", "nowhere.test", dns.addr(), false, 1, {}},
      {"server silent: time-out", "kelvora.test", silent.addr(), false, 1, {}},
      {"cancelled", "kelvora.test", silent.addr(), true, 0, {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    DnsResult result;
    // Each resolver gets a 0.2 s time-out and the server address from its row, and reports through
    // result.
    auto resolver = std::make_shared<DNSResolver>(
        loop(), r.host, Duration(0.2), [&](const std::vector<in_addr>& a) { result.Set(a); }, r.server);
    resolver->Start();
    // Cancel runs on the loop thread right after Start against the silent server, so no report may
    // follow.
    if (r.cancel) RunSync([&] { resolver->Cancel(); });
    // The wait result is ignored because the cancelled row expects no report. The following sleep
    // outlasts the 0.2 s time-out, so a second report would be counted.
    WaitUntil([&] { return result.Calls() > 0; }, 2s);
    std::this_thread::sleep_for(300ms);  // past the time-out: no second report
    EXPECT_EQ(result.Calls(), r.calls);
    EXPECT_EQ(result.ips, r.ips);
    // The resolver is released on the loop thread.
    RunSync([&] { resolver.reset(); });
  }
}

// ---------------------------------------------------------------------------

TEST_F(LoopTest, ChannelReportsReadBeforeWriteAndCloseStopsReports) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  ScopedFd a(sv[0]), z(sv[1]);
  ASSERT_EQ(write(z.get(), "x", 1), 1);  // a is readable and writable
  std::vector<std::string> calls;
  std::unique_ptr<FdChannel> chan;
  RunSync([&] {
    // The channel is created with read and write interest, and a has both ready, so one report
    // carries both events.
    chan = std::make_unique<FdChannel>(loop(), a.get(), true, true);
    EXPECT_EQ(chan->EventsToString(), "kReadable|kWritable");
    chan->SetReadCallback([&] {
      calls.push_back("read");
      chan->Close();  // the write callback of this report must not run
    });
    chan->SetWriteCallback([&] { calls.push_back("write"); });
    chan->AttachToLoop();
  });
  // calls is filled on the loop thread, so its size is read there too, through CallsOnLoop.
  ASSERT_TRUE(WaitUntil([&] { return CallsOnLoop(calls) >= 1; }, test_support::kStateDeadline));
  std::this_thread::sleep_for(50ms);  // room for a report that should not come
  RunSync([&] {
    // Only the read callback ran: read is delivered before write in a report, and Close inside it
    // drops the rest.
    EXPECT_EQ(calls, (std::vector<std::string>{"read"}));
    chan.reset();
  });

  calls.clear();
  RunSync([&] {
    chan = std::make_unique<FdChannel>(loop(), a.get(), true, true);
    chan->SetReadCallback([&] {
      calls.push_back("read");
      // DisableAllEvent detaches the channel at once. Unlike Close, it still lets this report's
      // write callback run, as the check below expects.
      chan->DisableAllEvent();
      EXPECT_FALSE(chan->attached());
    });
    chan->SetWriteCallback([&] { calls.push_back("write"); });
    chan->AttachToLoop();
  });
  ASSERT_TRUE(WaitUntil([&] { return CallsOnLoop(calls) >= 2; }, test_support::kStateDeadline));
  std::this_thread::sleep_for(50ms);  // room for a report that should not come
  RunSync([&] {
    EXPECT_EQ(calls, (std::vector<std::string>{"read", "write"}));
    // No events remain set after DisableAllEvent.
    EXPECT_EQ(chan->EventsToString(), "");
    chan.reset();
  });
}

// ---------------------------------------------------------------------------

class TCPConnTest : public LoopTest {
 protected:
  void SetUp() override {
    LoopTest::SetUp();
    int sv[2];
    // sv[0] becomes the connection's descriptor and sv[1] the peer that the test reads and writes
    // directly.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    peer_.reset(sv[1]);
    // A 4096-byte send buffer makes the 800000 bytes sent below overflow the socket, so part of
    // them must wait in the output buffer.
    int small = 4096;
    setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
    // Non-blocking, so a write that does not fit returns early instead of stalling the loop
    // thread.
    sockets::SetNonBlocking(sv[0]);
    // The connection is built on the test thread and stays unconnected until OnAttachedToLoop runs
    // on the loop thread.
    conn_ = std::make_shared<TCPConn>(loop(), "plain", sv[0], "local", "remote", 7);
    conn_->SetConnectionCallback([this](const TCPConnPtr& c) {
      std::lock_guard<std::mutex> l(mu_);
      // Connection callbacks record the status at that moment and the close callback adds -1, so
      // one sequence shows the order of both.
      statuses_.push_back(c->status());
    });
    conn_->SetCloseCallback([this](const TCPConnPtr&) {
      std::lock_guard<std::mutex> l(mu_);
      statuses_.push_back(-1);  // close callback marker
    });
    conn_->SetMessageCallback([this](const TCPConnPtr&, Buffer* b) {
      std::lock_guard<std::mutex> l(mu_);
      // Takes everything readable at each message, so received_ accumulates the whole stream.
      received_ += b->RetrieveAllAsString();
    });
  }
  void TearDown() override {
    // The connection is released on the loop thread before LoopTest stops that thread.
    RunSync([&] { conn_.reset(); });
    LoopTest::TearDown();
  }
  std::vector<int> statuses() {
    std::lock_guard<std::mutex> l(mu_);
    return statuses_;
  }
  std::string ReadPeer(size_t n) {
    std::string out;
    char buf[65536];
    // Reads in 64 KiB pieces until n bytes have arrived or a read returns end of stream or an
    // error; the result is then shorter than n.
    while (out.size() < n) {
      ssize_t r = read(peer_.get(), buf, sizeof(buf));
      if (r <= 0) break;
      out.append(buf, static_cast<size_t>(r));
    }
    return out;
  }
  ScopedFd peer_;
  TCPConnPtr conn_;
  std::mutex mu_;
  std::vector<int> statuses_;
  std::string received_;
};

TEST_F(TCPConnTest, QueuedBytesKeepTheirOrderAcrossThreads) {
  Buffer early;
  early.Append(std::string("not yet"));
  // Send before OnAttachedToLoop does nothing and leaves all 7 bytes in the caller's buffer.
  conn_->Send(&early);
  EXPECT_EQ(early.length(), 7u) << "not connected: buffer untouched";

  // Attaching on the loop thread connects the connection, which makes the first status report.
  RunSync([&] { conn_->OnAttachedToLoop(); });
  std::string expected;
  // Far more than the socket takes at once: the rest waits in the output buffer.
  RunSync([&] {
    // Four 200000-byte blocks of different letters, so any loss or reordering shows in the
    // comparison; each Send empties the caller's buffer.
    for (int i = 0; i < 4; ++i) {
      std::string part(200000, static_cast<char>('a' + i));
      expected += part;
      Buffer b;
      b.Append(part);
      conn_->Send(&b);
      EXPECT_EQ(b.length(), 0u);
    }
    // With the small send buffer and no reader yet, some bytes must still be queued.
    EXPECT_GT(conn_->output_buffer()->length(), 0u);
  });
  Buffer tail;
  tail.Append(std::string("TAIL"));
  conn_->Send(&tail);  // from this thread, behind the queued bytes
  // A Send from another thread also takes the bytes from the caller's buffer at once.
  EXPECT_EQ(tail.length(), 0u);
  expected += "TAIL";
  // Comparing inside EXPECT_TRUE keeps a failure from printing the 800004-byte strings; TAIL must
  // arrive last.
  EXPECT_TRUE(ReadPeer(expected.size()) == expected);

  // The other direction: bytes the peer writes must reach the message callback.
  ASSERT_EQ(write(peer_.get(), "pong", 4), 4);
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard<std::mutex> l(mu_);
    return received_ == "pong";
  }, 5s));
}

TEST_F(TCPConnTest, EndOfStreamAfterCloseRequestClosesOnce) {
  RunSync([&] { conn_->OnAttachedToLoop(); });
  RunSync([&] {
    conn_->Close();  // queued
    peer_.reset();   // end of stream may be seen first
  });
  ASSERT_TRUE(WaitUntil([&] { return conn_->IsDisconnected(); }, test_support::kStateDeadline));
  std::this_thread::sleep_for(30ms);
  RunSync([] {});
  // One connected report, one disconnecting report for the close request and a single close
  // marker, whichever of Close and end of stream the loop handled first.
  EXPECT_EQ(statuses(), (std::vector<int>{TCPConn::kConnected, TCPConn::kDisconnecting, -1}));
  Buffer late;
  late.Append(std::string("late"));
  // A disconnected connection leaves the bytes in the caller's buffer.
  conn_->Send(&late);
  EXPECT_EQ(late.length(), 4u);
}

TEST_F(TCPConnTest, PeerResetClosesConnection) {
  RunSync([&] { conn_->OnAttachedToLoop(); });
  // The peer end is closed from the test thread; the connection must notice it on the loop thread.
  peer_.reset();
  ASSERT_TRUE(WaitUntil([&] { return conn_->IsDisconnected(); }, test_support::kStateDeadline));
  RunSync([&] {
    Buffer b;
    b.Append(std::string("x"));
    conn_->Send(&b);  // closed: nothing happens, no crash, no SIGPIPE
  });
  // Exactly three entries are recorded, so the Send after the disconnect adds no further report.
  EXPECT_EQ(statuses().size(), 3u);
}

}  // namespace
}  // namespace evnet
