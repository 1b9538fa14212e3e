// Cookies set through the cookie manager are sent with the very next page load.

#include "cef/cef_cookie.h"
#include "cef/engine_fixture.h"
#include "support/loopback_http_server.h"
#include "support/tier.h"

namespace cef_test {

using test_support::LoopbackHttpServer;

namespace {

// Records each set-cookie completion's result in arrival order; one recorder serves both SetCookie
// calls, so results ends with two entries.
class CompletionRecorder : public CefSetCookieCallback {
 public:
  void OnComplete(bool success) override { results.push_back(success); }
  std::vector<bool> results;

 private:
  IMPLEMENT_REFCOUNTING(CompletionRecorder);
};

KELVORA_TEST_TIER(EngineTest, kX);

TEST_F(EngineTest, CookiesSetJustBeforeALoadAreSentWithIt) {
  LoopbackHttpServer server;
  server.AddPage("/home", "<html><head><title>home</title></head></html>");
  CefRefPtr<CefCookieManager> manager = CefCookieManager::GetGlobalManager(nullptr);
  ASSERT_NE(manager, nullptr);
  CefRefPtr<CompletionRecorder> done = new CompletionRecorder();
  CefCookie token;
  token.name = "kvr_wtk";
  token.value = "t0k3n";
  token.domain = "127.0.0.1";
  token.path = "/";
  // The copy keeps token's domain and path, so both cookies belong to the same host; the empty
  // value checks that a cookie with nothing after "=" is still sent.
  CefCookie user = token;
  user.name = "_uid";
  user.value = "";
  ASSERT_TRUE(manager->SetCookie("https://127.0.0.1", token, done.get()));
  ASSERT_TRUE(manager->SetCookie("https://127.0.0.1", user, done.get()));

  // No waiting for the completion: the load itself must wait.
  CefRefPtr<RecordingClient> client = new RecordingClient();
  OpenBrowser(client, server.Url("/home"));
  ASSERT_TRUE(PumpUntil([&] { return !client->load_ends.empty(); }));
  // Both completions must have arrived by the time the load ended, each reporting success.
  EXPECT_EQ(done->results, (std::vector<bool>{true, true}));
  auto requests = server.Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.front().path, "/home");
  EXPECT_NE(requests.front().cookie.find("kvr_wtk=t0k3n"), std::string::npos) << requests.front().cookie;
  // An empty value still appears in the Cookie header as "_uid=".
  EXPECT_NE(requests.front().cookie.find("_uid="), std::string::npos) << requests.front().cookie;
}

TEST_F(EngineTest, UnusableCookiesAreRefusedAtOnce) {
  CefRefPtr<CefCookieManager> manager = CefCookieManager::GetGlobalManager(nullptr);
  CefCookie cookie;
  cookie.name = "a";
  // A file URL, an unparsable address and an empty name are each expected to be refused in the
  // return value, so no callback is needed.
  EXPECT_FALSE(manager->SetCookie("file:///tmp/x", cookie, nullptr));
  EXPECT_FALSE(manager->SetCookie("not an address", cookie, nullptr));
  cookie.name = "";
  EXPECT_FALSE(manager->SetCookie("https://example.test", cookie, nullptr));
}

}  // namespace
}  // namespace cef_test
