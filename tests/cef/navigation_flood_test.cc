// A page that navigates within itself far more often than any application needs: the rule
// that judges it (headless, on a clock the test moves), and in a real engine a page of another
// site that assigns location.hash in a loop ended, its view saying why, and one whose frame
// replaces its address's fragment in a loop, while the web application's page doing the same
// and a page flooding its title are left alone.

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <string>
#include <vector>

#include "cef/cef_page_bridge.h"
#include "cef/engine_fixture.h"
#include "cef/internal/navigation_flood.h"
#include "cef/internal/origin.h"
#include "cef/internal/process_gone_page.h"
#include "cef/internal/web_app_origin.h"
#include "support/loopback_http_server.h"
#include "support/tier.h"

namespace cef_test {
namespace {

using namespace std::chrono_literals;
using cef_internal::NavigationFlood;

constexpr char kWebApp[] = "https://app.example:8443";

class NavigationFloodRuleTest : public ::testing::Test {
 protected:
  void SetUp() override { cef_internal::SetWebAppOrigin(cef_internal::OriginOf(std::string(kWebApp) + "/")); }
  void TearDown() override { cef_internal::SetWebAppOrigin(std::nullopt); }
};

// A page's navigations within itself: `bursts` of `count` each, `apart` after each other,
// the navigations of a burst `pace` apart.
struct Burst {
  int count;
  std::chrono::milliseconds pace;
  std::chrono::milliseconds pause_after = 0ms;
};

struct FloodCase {
  const char* name;
  std::string page;
  std::vector<Burst> bursts;
  // The navigations (1 and up) the rule called too many; none: never.
  std::vector<int> flooded_at;
};

TEST_F(NavigationFloodRuleTest, APageOfAnotherSiteIsJudgedByItsNavigationsInTheLastWindow) {
  // A small rule: more than 10 in 1 s.
  const std::vector<FloodCase> cases = {
      {"a loop", "https://other.example/p", {{25, 0ms}}, {11, 22}},
      {"exactly the most in the window", "https://other.example/p", {{10, 0ms}}, {}},
      {"a steady pace of the most per window", "http://other.example/p#a", {{60, 100ms}}, {}},
      {"a little faster than that", "http://other.example/p", {{12, 99ms}}, {11}},
      {"bursts a window apart", "https://other.example/p", {{10, 0ms, 1000ms}, {10, 0ms, 1000ms}, {10, 0ms}}, {}},
      {"bursts less than a window apart", "https://other.example/p", {{10, 0ms, 999ms}, {10, 0ms}}, {11}},
      {"the web application's page", std::string(kWebApp) + "/home#/orders", {{100, 0ms}}, {}},
      {"another port of the web application's host", "https://app.example:8444/p", {{11, 0ms}}, {11}},
      {"the web application's host over http", "http://app.example:8443/p", {{11, 0ms}}, {11}},
      {"a page with no web address", "about:blank", {{100, 0ms}}, {}},
  };
  for (const FloodCase& row : cases) {
    NavigationFlood flood(10, 1s);
    NavigationFlood::Clock::time_point now{};
    std::vector<int> flooded;
    int navigation = 0;
    for (const Burst& burst : row.bursts) {
      for (int i = 0; i < burst.count; ++i) {
        if (i > 0) now += burst.pace;
        ++navigation;
        if (flood.Navigated(row.page, now)) flooded.push_back(navigation);
      }
      now += burst.pause_after;
    }
    EXPECT_EQ(flooded, row.flooded_at) << row.name;
  }
}

// The real engine, the web application on 127.0.0.1 and another site on 127.0.0.2.
class NavigationFloodTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    CefSetPageBridgeOrigin(app_.Url("/"));
  }

  CefRefPtr<RecordingClient> Show(const std::string& url) {
    CefRefPtr<RecordingClient> client = new RecordingClient();
    OpenBrowser(client, url);
    return client;
  }

  // The text the page shows, read by the engine.
  static std::string BodyText(CefRefPtr<RecordingClient> client) {
    auto* view = WEBKIT_WEB_VIEW(client->browser()->GetHost()->GetWindowHandle());
    struct Read {
      bool done = false;
      std::string text;
    } read;
    webkit_web_view_evaluate_javascript(
        view, "document.body.innerText", -1, nullptr, nullptr, nullptr,
        [](GObject* object, GAsyncResult* result, gpointer data) {
          auto* into = static_cast<Read*>(data);
          JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(object), result, nullptr);
          if (value) {
            char* text = jsc_value_to_string(value);
            into->text = text ? text : "";
            g_free(text);
            g_object_unref(value);
          }
          into->done = true;
        },
        &read);
    PumpUntil([&] { return read.done; });
    return read.text;
  }

  test_support::LoopbackHttpServer app_;
  test_support::LoopbackHttpServer other_{"127.0.0.2"};
};

KELVORA_TEST_TIER(NavigationFloodTest, kX);

// Far more navigations than the rule allows, then the title `done`; with `forever`, the
// loop never ends.
std::string HashFlood(int count, const std::string& done) {
  return "<html><head><title>flooding</title></head><body>flooding<script>"
         "addEventListener('load', () => setTimeout(() => {"
         " for (let i = 0; i < " + std::to_string(count) + "; ++i) location.hash = 'n' + i;"
         " document.title = '" + done + "'; }, 0));</script></body></html>";
}

TEST_F(NavigationFloodTest, APageOfAnotherSiteThatMovesItsFragmentInALoopIsEndedAndSaysWhy) {
  app_.AddPage("/home", HashFlood(20 * NavigationFlood::kMost, "home done"));
  // A loop that ends only with its process.
  other_.AddPage("/flood", HashFlood(2000000000, "never"));
  // A frame whose navigations within itself add no history entry and leave the page's address.
  other_.AddPage("/replacing",
                 "<html><body><script>addEventListener('load', () => setTimeout(() => {"
                 " for (let i = 0; ; ++i) location.replace('#n' + i); }, 0));</script></body></html>");
  other_.AddPage("/framed",
                 "<html><head><title>framed</title></head><body><iframe src='/replacing'></iframe></body></html>");
  other_.AddPage("/titles",
                 "<html><head><title>titles</title></head><body><script>"
                 "addEventListener('load', () => setTimeout(() => {"
                 " for (let i = 0; i < " + std::to_string(20 * NavigationFlood::kMost) + "; ++i)"
                 " document.title = 't' + i; document.title = 'titles done'; }, 0));</script></body></html>");

  // The web application's hash routing, however fast, and another site's title flood go on.
  CefRefPtr<RecordingClient> home = Show(app_.Url("/home"));
  PumpUntil([&] { return home->LastTitle() == "home done" || !home->terminations.empty(); }, 120s);
  ASSERT_EQ(home->LastTitle(), "home done");
  CefRefPtr<RecordingClient> titles = Show(other_.Url("/titles"));
  PumpUntil([&] { return titles->LastTitle() == "titles done" || !titles->terminations.empty(); }, 120s);
  ASSERT_EQ(titles->LastTitle(), "titles done");

  EngineLogLines ended("navigated within itself");
  CefRefPtr<RecordingClient> flood = Show(other_.Url("/flood"));
  ASSERT_TRUE(PumpUntil([&] { return flood->LastTitle() == cef_internal::kProcessGoneTitle; }, 120s))
      << flood->LastTitle();
  EXPECT_EQ(flood->terminations, std::vector<cef_termination_status_t>{TS_PROCESS_WAS_KILLED});
  EXPECT_NE(BodyText(flood).find(cef_internal::ProcessGoneWhy(cef_internal::ProcessGoneReason::kNavigatedTooOften)),
            std::string::npos)
      << BodyText(flood);
  EXPECT_EQ(ended.Lines().size(), 1u) << ::testing::PrintToString(ended.Lines());

  EXPECT_TRUE(home->terminations.empty());
  EXPECT_TRUE(titles->terminations.empty());
  CefRefPtr<RecordingClient> framed = Show(other_.Url("/framed"));
  EXPECT_TRUE(PumpUntil([&] { return framed->LastTitle() == cef_internal::kProcessGoneTitle; }, 120s))
      << framed->LastTitle();
  EXPECT_EQ(ended.Lines().size(), 2u) << ::testing::PrintToString(ended.Lines());

  // The page that says so stands for the page: a reload loads it again.
  const size_t asked = other_.Requests().size();
  flood->browser()->Reload();
  EXPECT_TRUE(PumpUntil([&] { return other_.Requests().size() > asked; }));
}

}  // namespace
}  // namespace cef_test
