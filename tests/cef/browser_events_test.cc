// Load, title, address, popup and life-span notifications from real pages.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <memory>

#include "cef/cef_page_bridge.h"
#include "cef/engine_fixture.h"
#include "support/loopback_http_server.h"
#include "support/tier.h"

namespace cef_test {

using test_support::LoopbackHttpServer;

namespace {

class BrowserEventsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    client_ = new RecordingClient();
  }
  bool Idle() { return client_->browser() && !client_->browser()->IsLoading(); }
  // How often the server was asked for `path`.
  int Requests(const std::string& path) const {
    const auto requests = server_.Requests();
    return static_cast<int>(std::count_if(requests.begin(), requests.end(), [&](const auto& r) { return r.path == path; }));
  }

  LoopbackHttpServer server_;
  CefRefPtr<RecordingClient> client_;
};

KELVORA_TEST_TIER(BrowserEventsTest, kX);

TEST_F(BrowserEventsTest, FailedLoadIsReportedOnceAndNeverAsFinished) {
  int closed_port = 0;
  {
    LoopbackHttpServer gone;
    closed_port = gone.port();
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(closed_port) + "/";
  OpenBrowser(client_, url);
  ASSERT_TRUE(PumpUntil([&] { return !client_->load_errors.empty() && Idle(); }));
  EXPECT_FALSE(PumpUntil([&] { return client_->load_errors.size() > 1 || !client_->load_ends.empty(); },
                         std::chrono::milliseconds(200)));
  ASSERT_EQ(client_->load_errors.size(), 1u);
  EXPECT_EQ(client_->load_errors[0].url, url);
  EXPECT_EQ(client_->load_errors[0].code, ERR_CONNECTION_REFUSED);
  EXPECT_TRUE(client_->load_ends.empty());
}

TEST_F(BrowserEventsTest, LoadReplacedByAnotherIsAborted) {
  server_.AddStalledPath("/slow");
  server_.AddPage("/next", "<html><head><title>next</title></head></html>");
  OpenBrowser(client_, server_.Url("/slow"));
  // Replaced while its request is out (a replacement issued before the first request has
  // even left is a different case).
  ASSERT_TRUE(PumpUntil([&] {
    const auto requests = server_.Requests();
    return std::any_of(requests.begin(), requests.end(), [](const auto& r) { return r.path == "/slow"; });
  }));
  client_->browser()->GetMainFrame()->LoadURL(server_.Url("/next"));
  ASSERT_TRUE(PumpUntil([&] { return !client_->load_ends.empty(); }));

  // Once: WebKit's own report of the cancelled request is not passed on again.
  ASSERT_EQ(client_->load_errors.size(), 1u);
  EXPECT_EQ(client_->load_errors[0].code, ERR_ABORTED);
  EXPECT_EQ(client_->load_errors[0].url, server_.Url("/slow"));
  EXPECT_EQ(client_->order.back(), "end:" + server_.Url("/next"));
  EXPECT_EQ(client_->load_ends.back(), 200);
}

TEST_F(BrowserEventsTest, LoadReplacedByThePageItselfIsAborted) {
  server_.AddStalledPath("/slow");
  server_.AddPage("/next", "<html><head><title>next</title></head></html>");
  // The committed page starts a load that never answers, then, once that request is
  // out, replaces it by another (its script still runs: it is still the committed page).
  server_.AddPage("/first", "<html><body><script>"
                            "addEventListener('load', function () {"
                            "  setTimeout(function () { location.href = '/slow'; }, 50);"
                            "});"
                            "</script></body></html>");
  OpenBrowser(client_, server_.Url("/first"));
  ASSERT_TRUE(PumpUntil([&] {
    const auto requests = server_.Requests();
    return std::any_of(requests.begin(), requests.end(), [](const auto& r) { return r.path == "/slow"; });
  }));
  client_->browser()->GetMainFrame()->ExecuteJavaScript("location.href = '/next';", server_.Url("/first"), 0);
  ASSERT_TRUE(PumpUntil([&] { return client_->HasTitle("next") && Idle(); }));
  EXPECT_FALSE(PumpUntil([&] { return client_->load_errors.size() > 1 || client_->order.size() > 3; },
                         std::chrono::milliseconds(200)));
  ASSERT_EQ(client_->load_errors.size(), 1u);
  EXPECT_EQ(client_->load_errors[0].code, ERR_ABORTED);
  EXPECT_EQ(client_->load_errors[0].url, server_.Url("/slow"));
  EXPECT_EQ(client_->order, (std::vector<std::string>{"end:" + server_.Url("/first"), "error:" + server_.Url("/slow"),
                                                      "end:" + server_.Url("/next")}));
}

// On a busy machine WebKit now and then cancels a view's first load by itself: the view loads
// the page once more, and the handler hears of no error. Here the test cancels it behind the
// browser's back while its request is out.
TEST_F(BrowserEventsTest, AFirstLoadTheEngineCancelsByItselfIsLoadedOnceMore) {
  server_.AddPage("/first", "<html><head><title>first</title></head></html>");
  server_.StallNextRequest("/first");
  EngineLogLines retried("the engine cancelled its first load by itself");
  OpenBrowser(client_, server_.Url("/first"));
  ASSERT_TRUE(PumpUntil([&] { return Requests("/first") == 1; }));
  webkit_web_view_stop_loading(WEBKIT_WEB_VIEW(client_->browser()->GetHost()->GetWindowHandle()));
  ASSERT_TRUE(PumpUntil([&] { return client_->HasTitle("first") && Idle(); }))
      << "the page never loaded; the handler heard " << ::testing::PrintToString(client_->order) << ", retries told "
      << retried.Lines().size();
  EXPECT_EQ(Requests("/first"), 2);
  EXPECT_TRUE(client_->load_errors.empty()) << client_->load_errors.size() << " errors, the first "
                                            << client_->load_errors.front().code;
  EXPECT_EQ(client_->order, std::vector<std::string>{"end:" + server_.Url("/first")});
  EXPECT_EQ(retried.Lines().size(), 1u);
}

TEST_F(BrowserEventsTest, TitleAndAddressChangesReachTheHandler) {
  server_.AddPage("/titled", "<html><head><meta charset='utf-8'><title>登录 page</title></head><body>"
                             "<script>setTimeout(function () { location.hash = 'part'; }, 0);</script>"
                             "</body></html>");
  OpenBrowser(client_, server_.Url("/titled"));
  ASSERT_TRUE(PumpUntil([&] {
    return client_->HasTitle("登录 page") &&
           std::count(client_->addresses.begin(), client_->addresses.end(), server_.Url("/titled#part"));
  }));
  EXPECT_EQ(client_->addresses.front(), server_.Url("/titled"));
  EXPECT_EQ(client_->browser()->GetMainFrame()->GetURL().ToString(), server_.Url("/titled#part"));
}

TEST_F(BrowserEventsTest, PopupsAskTheHandlerOnlyForWebAddresses) {
  // A page of the web application: its windows open without a click of the user.
  CefSetPageBridgeOrigin(server_.Url("/"));
  server_.AddPage("/opener", "<html><body><script>"
                             "window.open('file:///etc/hostname');"
                             "window.open('javascript:1');"
                             "window.open('/target');"
                             "document.title = 'opened';"
                             "</script></body></html>");
  OpenBrowser(client_, server_.Url("/opener"));
  ASSERT_TRUE(PumpUntil([&] { return client_->HasTitle("opened") && !client_->popup_targets.empty(); }));
  EXPECT_FALSE(PumpUntil([&] { return client_->popup_targets.size() > 1 || client_->created.size() > 1; },
                         std::chrono::milliseconds(200)));
  EXPECT_EQ(client_->popup_targets, std::vector<std::string>{server_.Url("/target")});
  EXPECT_EQ(client_->created.size(), 1u);  // the handler cancelled it: no popup browser
}

TEST_F(BrowserEventsTest, CreatedAndClosedBrowsersBalanceHoweverTheyClose) {
  OpenBrowser(client_, "");
  CefRefPtr<CefBrowser> closed_by_call = client_->created[0];

  CefRefPtr<RecordingClient> second = new RecordingClient();
  OpenBrowser(second, "");

  // Closed before its creation was even reported.
  CefRefPtr<RecordingClient> third = new RecordingClient();
  CefWindowInfo info;
  info.SetAsPopup(nullptr, "short-lived");
  ASSERT_TRUE(CefBrowserHost::CreateBrowser(info, third.get(), "", CefBrowserSettings(), nullptr, nullptr));

  closed_by_call->GetHost()->CloseBrowser(true);
  closed_by_call->GetHost()->CloseBrowser(true);  // a second close changes nothing
  // The window holding the browser goes away: the browser goes with it.
  gtk_widget_destroy(gtk_widget_get_toplevel(second->browser()->GetHost()->GetWindowHandle()));
  ASSERT_TRUE(PumpUntil([&] { return !third->created.empty(); }));
  third->created[0]->GetHost()->CloseBrowser(true);

  ASSERT_TRUE(PumpUntil([&] { return client_->closed + second->closed + third->closed == 3; }));
  EXPECT_FALSE(PumpUntil([&] { return client_->closed + second->closed + third->closed > 3 || third->created.size() > 1; },
                         std::chrono::milliseconds(100)));
  EXPECT_EQ(client_->closed, 1);
  EXPECT_EQ(second->closed, 1);
  EXPECT_EQ(third->closed, 1);
  EXPECT_EQ(third->created.size(), 1u);
  EXPECT_EQ(closed_by_call->GetHost()->GetWindowHandle(), nullptr);
  // A browser keeps its client and these clients keep their browsers: let both go.
  for (RecordingClient* client : {client_.get(), second.get(), third.get()}) client->created.clear();
}

}  // namespace
}  // namespace cef_test
