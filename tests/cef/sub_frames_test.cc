// Every frame's events: a page with sub-frames (one that never comes, one that navigates
// later) reports each frame's load start, address, load end and load error, and the
// browser knows each sub-frame by its identifier.

#include <algorithm>
#include <string>
#include <vector>

#include "cef/engine_fixture.h"
#include "support/loopback_http_server.h"
#include "support/tier.h"

namespace cef_test {

using test_support::LoopbackHttpServer;

namespace {

class FrameRecordingClient : public RecordingClient {
 public:
  struct Event {
    std::string kind;  // "start", "address", "end", "error"
    bool main = false;
    int64_t id = 0;
    std::string url;
    int value = 0;  // status or error code
  };

  void OnLoadStart(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, TransitionType) override {
    events.push_back({"start", frame->IsMain(), frame->GetIdentifier(), frame->GetURL().ToString(), 0});
  }
  void OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int status) override {
    RecordingClient::OnLoadEnd(browser, frame, status);
    events.push_back({"end", frame->IsMain(), frame->GetIdentifier(), frame->GetURL().ToString(), status});
  }
  void OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, ErrorCode code,
                   const CefString& text, const CefString& url) override {
    RecordingClient::OnLoadError(browser, frame, code, text, url);
    events.push_back({"error", frame->IsMain(), frame->GetIdentifier(), url.ToString(), code});
  }
  void OnAddressChange(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& url) override {
    RecordingClient::OnAddressChange(browser, frame, url);
    events.push_back({"address", frame->IsMain(), frame->GetIdentifier(), url.ToString(), 0});
  }

  const Event* Find(const std::string& kind, const std::string& url) const {
    for (const Event& e : events) {
      if (e.kind == kind && e.url == url) return &e;
    }
    return nullptr;
  }

  std::vector<Event> events;
};

class SubFramesTest : public EngineTest {
 protected:
  LoopbackHttpServer server_;
};

KELVORA_TEST_TIER(SubFramesTest, kX);

TEST_F(SubFramesTest, EachFrameReportsItsOwnLoadsAddressesAndErrors) {
  std::string refused;
  {
    LoopbackHttpServer gone;
    refused = gone.Url("/gone");
  }
  server_.AddPage("/news", "<html><head><title>news</title></head><body>news</body></html>");
  server_.AddPage("/later", "<html><body>later</body></html>");
  // The page's own frame loads, then is sent elsewhere by the page; the other never comes.
  server_.AddPage("/outer",
                  "<html><head><title>outer</title></head><body>"
                  "<iframe id='a' src='/news'></iframe>"
                  "<iframe id='b' src='" + refused + "'></iframe>"
                  "<script>window.addEventListener('load', () => setTimeout(() => {"
                  "  document.getElementById('a').src = '/later'; }, 200));</script>"
                  "</body></html>");
  CefRefPtr<FrameRecordingClient> client = new FrameRecordingClient();
  CefRefPtr<CefBrowser> browser = OpenBrowser(client, server_.Url("/outer"));
  ASSERT_NE(browser, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return client->Find("end", server_.Url("/later")) != nullptr; }));

  // The main frame's events say so.
  const auto* main_end = client->Find("end", server_.Url("/outer"));
  ASSERT_NE(main_end, nullptr);
  EXPECT_TRUE(main_end->main);
  EXPECT_EQ(main_end->id, browser->GetMainFrame()->GetIdentifier());

  // The sub-frame: start, address and end, none of them the main frame's, one identifier.
  const auto* start = client->Find("start", server_.Url("/news"));
  const auto* address = client->Find("address", server_.Url("/news"));
  const auto* end = client->Find("end", server_.Url("/news"));
  ASSERT_TRUE(start && address && end);
  EXPECT_FALSE(start->main);
  EXPECT_FALSE(address->main);
  EXPECT_FALSE(end->main);
  EXPECT_EQ(end->value, 200);
  EXPECT_EQ(start->id, end->id);
  EXPECT_NE(start->id, browser->GetMainFrame()->GetIdentifier());

  // Navigating later: the same frame starts again at the new address.
  const auto* later_address = client->Find("address", server_.Url("/later"));
  ASSERT_NE(later_address, nullptr);
  EXPECT_FALSE(later_address->main);
  EXPECT_EQ(later_address->id, start->id);
  CefRefPtr<CefFrame> frame = browser->GetFrame(start->id);
  ASSERT_NE(frame, nullptr);
  EXPECT_FALSE(frame->IsMain());
  EXPECT_TRUE(frame->IsValid());
  EXPECT_EQ(frame->GetURL().ToString(), server_.Url("/later"));

  // The frame that never came: its error, not the main frame's.
  const auto* error = client->Find("error", refused);
  ASSERT_NE(error, nullptr);
  EXPECT_FALSE(error->main);
  EXPECT_EQ(error->value, ERR_CONNECTION_REFUSED);

  // The browser's own address stays the page's, and the page did not fail.
  EXPECT_EQ(browser->GetMainFrame()->GetURL().ToString(), server_.Url("/outer"));
  EXPECT_EQ(std::count_if(client->load_errors.begin(), client->load_errors.end(),
                          [&](const RecordingClient::LoadError& e) { return e.url == server_.Url("/outer"); }),
            0);

  // A new page: the old page's frames are gone.
  const int64_t sub_id = start->id;
  browser->GetMainFrame()->LoadURL(server_.Url("/news"));
  ASSERT_TRUE(PumpUntil([&] { return browser->GetMainFrame()->GetURL().ToString() == server_.Url("/news") &&
                                     !browser->IsLoading(); }));
  EXPECT_EQ(browser->GetFrame(sub_id), nullptr);
  EXPECT_FALSE(frame->IsValid());
}

}  // namespace
}  // namespace cef_test
