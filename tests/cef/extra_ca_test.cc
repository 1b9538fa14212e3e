// Pages served over HTTPS with certificates of a CA made at test time: accepted only
// when the engine is given that CA and the certificate names the page's host. The web
// application's server is asked for its certificate before its first page, so that page
// loads at the first try; another server's is accepted after the engine refused it.

#include <algorithm>
#include <memory>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cef/cef_page_bridge.h"
#include "cef/engine_fixture.h"
#include "support/loopback_http_server.h"
#include "support/temp_dir.h"
#include "support/test_ca.h"
#include "support/tier.h"

namespace cef_test {

using test_support::LoopbackHttpServer;

namespace {

// The CA the engine is given, and its file, for the whole process.
struct TrustedCa {
  test_support::TempDir dir;
  test_support::TestCA ca{"Kelvora Page Test CA"};
  std::string file = dir.File("trusted-ca.pem");
  TrustedCa() { ca.WriteCert(file); }
};

TrustedCa& Trusted() {
  static TrustedCa trusted;
  return trusted;
}

const char kEchoPage[] =
    "<html><head><title>start</title></head><body><script>"
    "CefWebInstance.call('echo', {page: location.protocol}, function (error, result) {"
    "  document.title = 'answer:' + error + ':' + JSON.stringify(result); });"
    "</script></body></html>";

enum class Signer { kTrustedCa, kOtherCa };

struct Case {
  const char* name;
  bool engine_has_ca;
  Signer signer;
  const char* dns_name;  // empty: the certificate names 127.0.0.1
  bool web_app;          // the server is the web application's
  bool loads;
};

// Names the case in test listings: gtest would otherwise print the struct's bytes, whose
// pointers differ from one run to the next, and ctest's test names with them.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class ExtraCaTest : public EngineTest, public ::testing::WithParamInterface<Case> {
 protected:
  std::string EngineCaFile() const override { return GetParam().engine_has_ca ? Trusted().file : ""; }

  void SetUp() override {
    EngineTest::SetUp();
    const Case& c = GetParam();
    test_support::TestCA other("Unrelated Test CA");
    const test_support::TestCA& signer = c.signer == Signer::kTrustedCa ? Trusted().ca : other;
    test_support::PemFiles files =
        *c.dns_name ? signer.IssueServer(dir_.path(), "server", {c.dns_name})
                    : signer.IssueServer(dir_.path(), "server", {}, {"127.0.0.1"});
    server_ = std::make_unique<LoopbackHttpServer>(files.cert, files.key);
    server_->AddPage("/page", kEchoPage);
    // Another server stands for the web application when the page's is not.
    CefSetPageBridgeOrigin(c.web_app ? server_->Url("/") : "https://127.0.0.1:1/");
    client_ = new RecordingClient();
    client_->functions["echo"] = [](const std::string& parameters, const RecordingClient::Reply& reply) {
      reply(false, parameters);
    };
  }

  test_support::TempDir dir_;
  EngineLogLines certificate_lines_{"certificate of"};
  std::unique_ptr<LoopbackHttpServer> server_;
  CefRefPtr<RecordingClient> client_;
};

KELVORA_TEST_TIER(ExtraCaTest, kX);

TEST_P(ExtraCaTest, PageLoadsOnlyWithAChainToTheConfiguredCaForItsHost) {
  const std::string url = server_->Url("/page");
  ASSERT_EQ(url.rfind("https://", 0), 0u);
  OpenBrowser(client_, url);

  if (GetParam().loads) {
    ASSERT_TRUE(PumpUntil([&] { return client_->HasTitle("answer:"); }));
    if (GetParam().web_app) {
      EXPECT_EQ(client_->LastTitle(), "answer:false:{\"page\":\"https:\"}");
      EXPECT_EQ(client_->calls, std::vector<std::string>{"echo"});
      // Trusted before the first load: the engine never refused the certificate.
      EXPECT_EQ(server_->FailedHandshakes(), 0);
    } else {
      // Another server's certificate is accepted after the engine refused it.
      EXPECT_TRUE(client_->calls.empty());
      EXPECT_GT(server_->FailedHandshakes(), 0);
    }
    // The refused first attempt stays inside the engine: one clean load is reported.
    PumpUntil([&] { return !client_->load_ends.empty(); });
    EXPECT_EQ(client_->load_ends, std::vector<int>{200});
    EXPECT_TRUE(client_->load_errors.empty());
    EXPECT_EQ(client_->order, std::vector<std::string>{"end:" + url});
  } else {
    ASSERT_TRUE(PumpUntil([&] { return !client_->load_errors.empty(); }));
    // No late retry or second report.
    EXPECT_FALSE(PumpUntil([&] { return client_->load_errors.size() > 1 || !client_->load_ends.empty(); },
                           std::chrono::milliseconds(300)));
    ASSERT_EQ(client_->load_errors.size(), 1u);
    EXPECT_NE(client_->load_errors[0].code, 0);
    EXPECT_EQ(client_->load_errors[0].url, url);
    EXPECT_TRUE(client_->load_ends.empty());
    EXPECT_TRUE(client_->calls.empty());
    // The page was never asked for: the connection ended at the handshake.
    EXPECT_TRUE(server_->Requests().empty());
  }

  // One line for the one decision, with the place in the source that made it.
  const std::vector<std::string> lines = certificate_lines_.Lines();
  ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines) << "; the page's loads: "
                              << ::testing::PrintToString(client_->order) << ", first error "
                              << (client_->load_errors.empty() ? 0 : client_->load_errors[0].code)
                              << ", failed handshakes " << server_->FailedHandshakes();
  const std::regex with_source(R"(<[a-z_]+\.cc>\|<[1-9][0-9]*>\|<[A-Za-z_:]+>,certificate of 127\.0\.0\.1 (.*))");
  std::smatch decision;
  ASSERT_TRUE(std::regex_match(lines[0], decision, with_source)) << lines[0];
  if (GetParam().loads) {
    EXPECT_EQ(decision[1].str(), std::string(GetParam().web_app ? "accepted before its first page" : "accepted") +
                                     ": it chains to " + Trusted().file);
  } else {
    EXPECT_EQ(decision[1].str().rfind("refused (flags 0x", 0), 0u) << decision[1].str();
  }
}

// The engine without a CA setting comes first, so that the engine restarts once.
INSTANTIATE_TEST_SUITE_P(
    Certificates, ExtraCaTest,
    ::testing::Values(Case{"NoCaConfigured", false, Signer::kTrustedCa, "", true, false},
                      Case{"ChainsToConfiguredCa", true, Signer::kTrustedCa, "", true, true},
                      Case{"ChainsToConfiguredCaNotTheWebApp", true, Signer::kTrustedCa, "", false, true},
                      Case{"SignedByAnotherCa", true, Signer::kOtherCa, "", true, false},
                      Case{"ConfiguredCaButAnotherHost", true, Signer::kTrustedCa, "other.example", true, false}),
    [](const ::testing::TestParamInfo<Case>& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace cef_test
