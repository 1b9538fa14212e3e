// The web application's certificate, asked for before its first page: one deadline for the
// whole question, a load waits only for the answer about its own origin, and a question
// that got no answer is not asked again before every page.

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "cef/cef_page_bridge.h"
#include "cef/engine_fixture.h"
#include "cef/internal/certificate_probe.h"
#include "cef/internal/extra_trust_anchor.h"
#include "cef/silent_server.h"
#include "support/loopback_http_server.h"
#include "support/temp_dir.h"
#include "support/test_ca.h"
#include "support/tier.h"

namespace cef_test {
namespace {

using cef_internal::CertificateProbe;
using test_support::LoopbackHttpServer;

// The CA the engine is given, and its file, for the whole process.
struct ProbeCa {
  test_support::TempDir dir;
  test_support::TestCA ca{"Kelvora Probe Test CA"};
  std::string file = dir.File("probe-ca.pem");
  ProbeCa() { ca.WriteCert(file); }
};

ProbeCa& Ca() {
  static ProbeCa trusted;
  return trusted;
}

TEST(CertificateProbeTest, AServerThatNeverAnswersIsGivenUpAtTheDeadlineAndAProbeGoneEarlyAnswersNothing) {
  SilentServer silent;
  std::shared_ptr<const cef_internal::ExtraTrustAnchor> anchor = cef_internal::ExtraTrustAnchor::Load(Ca().file);
  ASSERT_TRUE(anchor);

  std::optional<CertificateProbe::Answer> answer;
  CertificateProbe probe("127.0.0.1", silent.port(), anchor, std::chrono::milliseconds(300),
                         [&](const CertificateProbe::Answer& a) { answer = a; });
  // Answered at the deadline, whether or not the server had even taken the connection.
  ASSERT_TRUE(PumpUntil([&] { return answer.has_value(); }));
  EXPECT_FALSE(answer->seen);
  EXPECT_EQ(answer->vouched, nullptr);
  EXPECT_EQ(answer->why_not, "no answer within 300 ms");

  bool called = false;
  auto early = std::make_unique<CertificateProbe>("127.0.0.1", silent.port(), anchor, std::chrono::milliseconds(100),
                                                  [&](const CertificateProbe::Answer&) { called = true; });
  early.reset();
  EXPECT_FALSE(PumpUntil([&] { return called; }, std::chrono::milliseconds(400)));
}

const char kTitledPage[] = "<html><head><title>served</title></head><body>served</body></html>";

class WebAppCertificateTest : public EngineTest {
 protected:
  std::string EngineCaFile() const override { return Ca().file; }

  // A server of the engine's CA for 127.0.0.1 with one page.
  std::unique_ptr<LoopbackHttpServer> TrustedServer() {
    test_support::PemFiles files = Ca().ca.IssueServer(dir_.path(), "server", {}, {"127.0.0.1"});
    auto server = std::make_unique<LoopbackHttpServer>(files.cert, files.key);
    server->AddPage("/page", kTitledPage);
    return server;
  }

  test_support::TempDir dir_;
  SilentServer silent_;
};

// Long enough that the former server's question is still open when the test ends.
class WebAppAddressChangeTest : public WebAppCertificateTest {
 protected:
  int EngineCertificateTimeoutMs() const override { return 120000; }
};

KELVORA_TEST_TIER(WebAppAddressChangeTest, kX);

TEST_F(WebAppAddressChangeTest, APageOfTheNewAddressWaitsForItsOwnServersAnswerOnly) {
  // The web application's server hangs: its page waits for the certificate.
  CefSetPageBridgeOrigin(silent_.HttpsUrl("/"));
  CefRefPtr<RecordingClient> waiting = new RecordingClient();
  OpenBrowser(waiting, silent_.HttpsUrl("/page"));
  ASSERT_TRUE(PumpUntil([&] { return silent_.Connections() == 1; }));

  // The program moves to another server meanwhile: its page loads as soon as that server
  // has answered, and at the first try.
  std::unique_ptr<LoopbackHttpServer> moved_to = TrustedServer();
  CefSetPageBridgeOrigin(moved_to->Url("/"));
  CefRefPtr<RecordingClient> client = new RecordingClient();
  OpenBrowser(client, moved_to->Url("/page"));
  ASSERT_TRUE(PumpUntil([&] { return client->HasTitle("served"); }));
  EXPECT_EQ(moved_to->FailedHandshakes(), 0) << "the page went ahead of its own server's answer";
  EXPECT_TRUE(client->load_errors.empty());

  // The former server's question is still open, and its page still waits for it.
  EXPECT_EQ(silent_.Connections(), 1);
  EXPECT_TRUE(waiting->load_ends.empty());
  EXPECT_TRUE(waiting->load_errors.empty());
}

// Where the question stands when its deadline passes: at the server, which holds the
// handshake, or not yet out at all, because a busy machine held the engine's thread past the
// deadline while the socket client was still finding its way (its proxy lookup alone took
// 800 ms at load 65).
struct Unanswered {
  const char* name;
  bool engine_thread_held;
};

void PrintTo(const Unanswered& u, std::ostream* out) { *out << u.name; }

class WebAppCertificateTimeoutTest : public WebAppCertificateTest, public ::testing::WithParamInterface<Unanswered> {
 protected:
  static constexpr int kTimeoutMs = 500;
  int EngineCertificateTimeoutMs() const override { return kTimeoutMs; }
};

KELVORA_TEST_TIER(WebAppCertificateTimeoutTest, kX);

TEST_P(WebAppCertificateTimeoutTest, AServerThatDoesNotAnswerHoldsThePagesUntilTheDeadlineOnce) {
  const std::string server = "127.0.0.1:" + std::to_string(silent_.port());
  EngineLogLines unanswered("no certificate from " + server);
  EngineLogLines decisions("certificate of 127.0.0.1");
  // The server comes round once the engine has given up asking: a page that went after
  // the deadline loads, one that went before it would hang on a silent connection.
  std::unique_ptr<LoopbackHttpServer> behind = TrustedServer();
  silent_.AnswerThrough(behind->port(), [&] { return !unanswered.Lines().empty(); });
  CefSetPageBridgeOrigin(silent_.HttpsUrl("/"));

  CefRefPtr<RecordingClient> first = new RecordingClient();
  if (GetParam().engine_thread_held) {
    ASSERT_TRUE(AskForBrowser(first, silent_.HttpsUrl("/page")));
    // The thread is held as a busy machine holds it, not waited on: the question started
    // inside the call above, and its deadline has passed before the loop runs again.
    std::this_thread::sleep_for(std::chrono::milliseconds(kTimeoutMs));
  } else {
    OpenBrowser(first, silent_.HttpsUrl("/page"));
  }
  ASSERT_TRUE(PumpUntil([&] { return first->HasTitle("served"); }))
      << "connections held silent: " << silent_.SilentConnections() << " of " << silent_.Connections()
      << "; requests served behind: " << behind->Requests().size() << "; the engine said "
      << ::testing::PrintToString(unanswered.Lines());
  EXPECT_TRUE(first->load_errors.empty());
  const std::vector<std::string> lines = unanswered.Lines();
  ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
  EXPECT_NE(lines[0].find("before its pages load: no answer within 500 ms"), std::string::npos) << lines[0];
  // Nothing but the question reached the silent server before the deadline.
  EXPECT_LE(silent_.SilentConnections(), GetParam().engine_thread_held ? 0 : 1);

  // The next page goes to the server at once: nobody asks again (the server, answering
  // now, would vouch for its certificate ahead).
  CefRefPtr<RecordingClient> second = new RecordingClient();
  OpenBrowser(second, silent_.HttpsUrl("/page"));
  ASSERT_TRUE(PumpUntil([&] { return second->HasTitle("served"); }));
  EXPECT_TRUE(second->load_errors.empty());
  EXPECT_EQ(unanswered.Lines().size(), 1u);
  // The first page met the certificate itself, once; the second had it accepted already.
  const std::vector<std::string> decided = decisions.Lines();
  ASSERT_EQ(decided.size(), 1u) << ::testing::PrintToString(decided);
  EXPECT_NE(decided[0].find("certificate of 127.0.0.1 accepted: it chains to " + Ca().file), std::string::npos)
      << decided[0];
}

INSTANTIATE_TEST_SUITE_P(
    Certificates, WebAppCertificateTimeoutTest,
    ::testing::Values(Unanswered{"AtTheServer", false}, Unanswered{"BeforeItLeavesABusyEngine", true}),
    [](const ::testing::TestParamInfo<Unanswered>& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace cef_test
