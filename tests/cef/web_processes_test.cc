// The engine's web processes: the web application's pages share one, a page of another site
// runs in one of its own; a process that stops answering or ends leaves its pages with a way
// out, and the last view of a process ends it; a page of another site opens one window per
// click of the user, also when a page comes back from the history. The web application is
// served on 127.0.0.1, another site on 127.0.0.2.

#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "cef/cef_page_bridge.h"
#include "cef/engine_fixture.h"
#include "cef/internal/browser_impl.h"
#include "cef/internal/engine_context.h"
#include "cef/internal/process_gone_page.h"
#include "platform/process_reader.h"
#include "support/loopback_http_server.h"
#include "support/tier.h"
#include "support/web_processes.h"

namespace cef_test {
namespace {

using test_support::LoopbackHttpServer;

// Never returns to its event loop once it has loaded.
const char kLoopingPage[] =
    "<html><head><title>looping</title></head><body><script>"
    "addEventListener('load', () => setTimeout(() => { for (;;) {} }, 0));"
    "</script></body></html>";

std::string TitledPage(const std::string& title) {
  return "<html><head><title>" + title + "</title></head><body>" + title + "</body></html>";
}

// Asks for `count` windows as it loads, and for two more at each click on it (the whole
// page is one button).
std::string OpeningPage(const std::string& target, int count) {
  return "<html><head><title>opener</title></head><body style='margin:0'>"
         "<button style='width:100vw;height:100vh' onclick=\"window.open('" + target + "?click1'); window.open('" +
         target + "?click2'); document.title = 'clicked'\">open</button><script>"
         "for (let i = 0; i < " + std::to_string(count) + "; ++i) window.open('" + target + "?load' + i);"
         "document.title = 'asked';</script></body></html>";
}

// A press and release of the user's left button at (x, y) of the page, through GTK's event
// queue as if they came from the X server.
void ClickInto(CefRefPtr<CefBrowser> browser, double x, double y) {
  GtkWidget* view = browser->GetHost()->GetWindowHandle();
  GdkWindow* window = gtk_widget_get_window(view);
  ASSERT_NE(window, nullptr);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(view)));
  int origin_x = 0, origin_y = 0;
  gdk_window_get_origin(window, &origin_x, &origin_y);
  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->button.window = GDK_WINDOW(g_object_ref(window));
    event->button.send_event = TRUE;
    event->button.button = 1;
    event->button.x = x;
    event->button.y = y;
    event->button.x_root = origin_x + x;
    event->button.y_root = origin_y + y;
    event->button.time = GDK_CURRENT_TIME;
    gdk_event_set_device(event, pointer);
    gdk_event_put(event);
    gdk_event_free(event);
  }
}

class WebProcessesTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    CefSetPageBridgeOrigin(app_.Url("/"));
  }

  // A browser of its own showing `url`, once its page has the title `title`.
  CefRefPtr<RecordingClient> Show(const std::string& url, const std::string& title) {
    CefRefPtr<RecordingClient> client = new RecordingClient();
    OpenBrowser(client, url);
    EXPECT_TRUE(PumpUntil([&] { return client->HasTitle(title); })) << url;
    return client;
  }

  // The page still runs scripts: it takes the title it is given.
  bool Answers(CefRefPtr<RecordingClient> client, const std::string& title) {
    client->browser()->GetMainFrame()->ExecuteJavaScript("document.title = '" + title + "'", "", 0);
    return PumpUntil([&] { return client->HasTitle(title); });
  }

  // The page's web process ends the way WebKit ends it on request.
  static void EndProcessOf(CefRefPtr<RecordingClient> client) {
    webkit_web_view_terminate_web_process(WEBKIT_WEB_VIEW(client->browser()->GetHost()->GetWindowHandle()));
  }

  // The web process that shows the page: the one that started when the page's process
  // says it did, among this test's own. Told by the process, not judged by how busy it is.
  static pid_t WebProcessOf(CefRefPtr<RecordingClient> client) {
    auto* view = WEBKIT_WEB_VIEW(client->browser()->GetHost()->GetWindowHandle());
    cef_internal::BrowserImpl* browser = cef_internal::EngineContext::Get()->FindByView(view);
    if (!browser) return 0;
    pid_t pid = 0;
    PumpUntil([&] {
      return browser->ProcessStartedTicks() != 0 &&
             (pid = cef_internal::EngineContext::Get()->processes().PidOfView(browser->GetIdentifier())) != 0;
    });
    return pid;
  }

  // The server was asked for `path`.
  static bool Asked(const LoopbackHttpServer& server, const std::string& path) {
    for (const auto& request : server.Requests()) {
      if (request.path == path) return true;
    }
    return false;
  }

  // Closes the view and waits for its web process `pid` to end, which the engine logs once,
  // naming that view.
  static void CloseAndSeeItsProcessEnd(CefRefPtr<RecordingClient> client, pid_t pid, EngineLogLines& endings) {
    const int id = client->browser()->GetIdentifier();
    client->browser()->GetHost()->CloseBrowser(true);
    ASSERT_TRUE(PumpUntil([&] { return client->closed == 1; }));
    EXPECT_TRUE(PumpUntil([&] { return test_support::CpuTicks(pid) < 0; })) << "web process " << pid;
    const std::vector<std::string> lines = endings.Lines();
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    EXPECT_NE(lines[0].find("browser " + std::to_string(id) + " "), std::string::npos) << lines[0];
  }

  // How often the server was asked for `path` (with its query).
  static int Requests(const LoopbackHttpServer& server, const std::string& path) {
    int count = 0;
    for (const auto& request : server.Requests()) count += request.path == path;
    return count;
  }

  // Leaves the page for `away` (a page titled `away_title`) and goes back in the view's
  // history, as the user does with the back button.
  static void LeaveAndGoBack(CefRefPtr<RecordingClient> client, const std::string& away,
                             const std::string& away_title) {
    client->browser()->GetMainFrame()->LoadURL(away);
    ASSERT_TRUE(PumpUntil([&] { return client->LastTitle() == away_title && !client->browser()->IsLoading(); }))
        << away;
    ASSERT_TRUE(client->browser()->CanGoBack());
    client->browser()->GoBack();
  }

  // Lets what the end of a process brings arrive, and no more.
  static void Settle() { PumpUntil([] { return false; }, std::chrono::milliseconds(500)); }

  LoopbackHttpServer app_;
  LoopbackHttpServer other_{"127.0.0.2"};
};

KELVORA_TEST_TIER(WebProcessesTest, kX);

TEST_F(WebProcessesTest, TheWebApplicationSharesOneProcessAndOtherSitesHaveTheirOwn) {
  for (const char* page : {"/one", "/two", "/three"}) app_.AddPage(page, TitledPage(page + 1));
  other_.AddPage("/elsewhere", TitledPage("elsewhere"));
  CefRefPtr<RecordingClient> one = Show(app_.Url("/one"), "one");
  CefRefPtr<RecordingClient> two = Show(app_.Url("/two"), "two");
  CefRefPtr<RecordingClient> opened_elsewhere = Show(other_.Url("/elsewhere"), "elsewhere");
  // A view that goes from the web application to another site leaves its process.
  CefRefPtr<RecordingClient> moved = Show(app_.Url("/three"), "three");
  moved->browser()->GetMainFrame()->LoadURL(other_.Url("/elsewhere?moved"));
  ASSERT_TRUE(PumpUntil([&] { return moved->HasTitle("elsewhere"); }));

  EndProcessOf(one);
  ASSERT_TRUE(PumpUntil([&] { return !two->terminations.empty(); })) << "the web application's pages share a process";
  Settle();
  EXPECT_EQ(one->terminations, std::vector<cef_termination_status_t>{TS_PROCESS_WAS_KILLED});
  EXPECT_TRUE(opened_elsewhere->terminations.empty()) << "a page of another site has a process of its own";
  EXPECT_TRUE(moved->terminations.empty()) << "a page that went to another site moved to a process of its own";
  EXPECT_TRUE(Answers(opened_elsewhere, "still here"));
  EXPECT_TRUE(Answers(moved, "still here too"));

  // Each page of the ended process says so, and a reload brings the page back.
  for (CefRefPtr<RecordingClient> client : {one, two}) {
    EXPECT_TRUE(PumpUntil([&] { return client->LastTitle() == cef_internal::kProcessGoneTitle; }));
  }
  two->browser()->Reload();
  EXPECT_TRUE(PumpUntil([&] { return two->LastTitle() == "two"; }));
  EXPECT_TRUE(Answers(two, "two again"));
  EXPECT_EQ(one->LastTitle(), cef_internal::kProcessGoneTitle) << "the other page waits for its own reload";
}

TEST_F(WebProcessesTest, ALoopingPageOfAnotherSiteLeavesTheWebApplicationWorkingAndEndsWithItsView) {
  app_.AddPage("/home", TitledPage("home"));
  other_.AddPage("/looping", kLoopingPage);
  EngineLogLines endings("ends with its last view");
  CefRefPtr<RecordingClient> home = Show(app_.Url("/home"), "home");
  CefRefPtr<RecordingClient> looping = Show(other_.Url("/looping"), "looping");
  const pid_t busy = WebProcessOf(looping);
  ASSERT_NE(busy, 0);
  EXPECT_NE(WebProcessOf(home), busy);

  // The web application's page and a new page of it work on.
  EXPECT_TRUE(Answers(home, "home answers"));
  CefRefPtr<RecordingClient> another = Show(app_.Url("/home?another"), "home");
  EXPECT_TRUE(Answers(another, "another answers"));

  // A click into the looping page: the engine finds that its process does not answer.
  ClickInto(looping->browser(), 20, 20);
  ASSERT_TRUE(PumpUntil([&] { return !looping->responsiveness.empty(); }));
  EXPECT_EQ(looping->responsiveness, std::vector<bool>{false});
  EXPECT_TRUE(home->responsiveness.empty());

  // Closed, its view takes the process along: it does not spin on with no page.
  CloseAndSeeItsProcessEnd(looping, busy, endings);

  // Closing one of two views of a process leaves it to the other.
  another->browser()->GetHost()->CloseBrowser(true);
  ASSERT_TRUE(PumpUntil([&] { return another->closed == 1; }));
  EXPECT_EQ(endings.Lines().size(), 1u);
  EXPECT_TRUE(home->terminations.empty());
  EXPECT_TRUE(Answers(home, "home answers again"));
}

TEST_F(WebProcessesTest, ALoopingPageEndsWithItsViewWhileATabOfAnotherSiteLoads) {
  app_.AddPage("/home", TitledPage("home"));
  app_.AddStalledPath("/slow");
  other_.AddPage("/looping", kLoopingPage);
  other_.AddStalledPath("/slow");
  EngineLogLines endings("ends with its last view");
  CefRefPtr<RecordingClient> home = Show(app_.Url("/home"), "home");
  CefRefPtr<RecordingClient> looping = Show(other_.Url("/looping"), "looping");
  const pid_t busy = WebProcessOf(looping);
  ASSERT_NE(busy, 0);

  // A tab of the web application that never finishes loading cannot be going to the
  // looping page's process: that process ends with its view.
  CefRefPtr<RecordingClient> loading = new RecordingClient();
  OpenBrowser(loading, app_.Url("/slow"));
  ASSERT_TRUE(PumpUntil([&] { return Asked(app_, "/slow"); }));
  CloseAndSeeItsProcessEnd(looping, busy, endings);

  // A tab on its way to a page of the same site may be going to that process: it is kept.
  CefRefPtr<RecordingClient> again = Show(other_.Url("/looping?again"), "looping");
  CefRefPtr<RecordingClient> same_site = new RecordingClient();
  OpenBrowser(same_site, other_.Url("/slow"));
  ASSERT_TRUE(PumpUntil([&] { return Asked(other_, "/slow"); }));
  again->browser()->GetHost()->CloseBrowser(true);
  ASSERT_TRUE(PumpUntil([&] { return again->closed == 1; }));
  EXPECT_EQ(endings.Lines().size(), 1u);
  EXPECT_TRUE(home->terminations.empty());
  EXPECT_TRUE(Answers(home, "home answers"));
}

TEST_F(WebProcessesTest, AReloadEndsAProcessThatDoesNotAnswerAndLoadsThePageAgain) {
  app_.AddPage("/home", TitledPage("home"));
  other_.AddPage("/stuck", kLoopingPage);
  CefRefPtr<RecordingClient> home = Show(app_.Url("/home"), "home");
  CefRefPtr<RecordingClient> stuck = Show(other_.Url("/stuck"), "looping");
  ClickInto(stuck->browser(), 20, 20);
  ASSERT_TRUE(PumpUntil([&] { return !stuck->responsiveness.empty(); }));

  // The next answer of the server is a page that does not loop.
  other_.AddPage("/stuck", TitledPage("calm"));
  stuck->browser()->Reload();
  ASSERT_TRUE(PumpUntil([&] { return stuck->LastTitle() == "calm"; }));
  EXPECT_EQ(stuck->terminations, std::vector<cef_termination_status_t>{TS_PROCESS_WAS_KILLED});
  EXPECT_EQ(stuck->responsiveness, (std::vector<bool>{false, true}));
  for (const std::string& title : stuck->titles) EXPECT_NE(title, cef_internal::kProcessGoneTitle);
  EXPECT_TRUE(Answers(stuck, "calm answers"));
  EXPECT_TRUE(home->terminations.empty());
}

TEST_F(WebProcessesTest, AProcessThatIsKilledLeavesAPageSayingSoAndReloadBringsThePageBack) {
  other_.AddPage("/crashing", kLoopingPage);
  CefRefPtr<RecordingClient> crashing = Show(other_.Url("/crashing"), "looping");
  const pid_t busy = WebProcessOf(crashing);
  ASSERT_NE(busy, 0);
  ASSERT_EQ(kill(busy, SIGKILL), 0);
  ASSERT_TRUE(PumpUntil([&] { return crashing->LastTitle() == cef_internal::kProcessGoneTitle; }));
  EXPECT_EQ(crashing->terminations, std::vector<cef_termination_status_t>{TS_PROCESS_CRASHED});
  // The page that says so stands for the page itself: the address stays.
  EXPECT_EQ(crashing->browser()->GetMainFrame()->GetURL().ToString(), other_.Url("/crashing"));

  other_.AddPage("/crashing", TitledPage("back"));
  crashing->browser()->Reload();
  EXPECT_TRUE(PumpUntil([&] { return crashing->LastTitle() == "back"; }));
  EXPECT_TRUE(Answers(crashing, "back and answering"));
}

// Each web process may take this much memory.
class WebProcessMemoryTest : public WebProcessesTest {
 protected:
  int EngineMemoryLimitMb() const override { return 400; }
  double EngineMemoryCheckSeconds() const override { return 0.5; }
};

KELVORA_TEST_TIER(WebProcessMemoryTest, kX);

TEST_F(WebProcessMemoryTest, APageThatTakesMoreMemoryThanTheLimitEndsAndSaysSo) {
  app_.AddPage("/home", TitledPage("home"));
  // 40 MiB more every 50 ms, each byte written so that it is really taken.
  other_.AddPage("/hungry",
                 "<html><head><title>hungry</title></head><body><script>"
                 "const kept = []; setInterval(() => { const a = new Uint8Array(40 << 20); a.fill(7); kept.push(a); },"
                 " 50);</script></body></html>");
  CefRefPtr<RecordingClient> home = Show(app_.Url("/home"), "home");
  CefRefPtr<RecordingClient> hungry = Show(other_.Url("/hungry"), "hungry");
  ASSERT_TRUE(PumpUntil([&] { return hungry->LastTitle() == cef_internal::kProcessGoneTitle; }));
  EXPECT_EQ(hungry->terminations, std::vector<cef_termination_status_t>{TS_PROCESS_OOM});
  EXPECT_TRUE(home->terminations.empty());
  EXPECT_TRUE(Answers(home, "home answers"));
}

// WebKit keeps a Blob's bytes in its network process, which every page shares: the page
// that gives them is ended, and the network process gives them back.
// The network process's limit: a smaller one, quicker to fill.
class NetworkProcessMemoryTest : public WebProcessesTest {
 protected:
  int EngineMemoryLimitMb() const override { return kLimitMb; }
  double EngineMemoryCheckSeconds() const override { return 0.5; }
  static constexpr int kLimitMb = 200;
};

KELVORA_TEST_TIER(NetworkProcessMemoryTest, kX);

TEST_F(NetworkProcessMemoryTest, APageWhoseBlobsFillTheNetworkProcessEndsAndTheOthersLiveOn) {
  app_.AddPage("/home", TitledPage("home"));
  other_.AddPage("/blobs",
                 "<html><head><title>blobs</title></head><body><script>"
                 "const piece = 'x'.repeat(10e6); const kept = [];"
                 "setInterval(() => { for (let i = 0; i < 4; ++i) kept.push(new Blob([piece])); }, 20);"
                 "</script></body></html>");
  LoopbackHttpServer third_site("127.0.0.3");  // a page at rest, of a site of its own
  third_site.AddPage("/calm", TitledPage("calm"));
  // On a busy machine the bytes may pile up in the page's own process while they wait to
  // cross, which then ends for its own memory: either way, once.
  EngineLogLines ended("ended: ");
  CefRefPtr<RecordingClient> home = Show(app_.Url("/home"), "home");
  CefRefPtr<RecordingClient> calm = Show(third_site.Url("/calm"), "calm");
  CefRefPtr<RecordingClient> blobs = Show(other_.Url("/blobs"), "blobs");
  const pid_t blobs_process = WebProcessOf(blobs);
  const std::vector<pid_t> network = test_support::NetworkProcessesUnder(getpid());
  ASSERT_EQ(network.size(), 1u);
  long long most = 0;
  // Hundreds of MiB take minutes on a machine whose every core is busy.
  ASSERT_TRUE(PumpUntil(
      [&] {
        most = std::max(most, test_support::AnonymousResidentMiB(network[0]));
        return blobs->LastTitle() == cef_internal::kProcessGoneTitle;
      },
      std::chrono::minutes(5)));
  EXPECT_EQ(blobs->terminations, std::vector<cef_termination_status_t>{TS_PROCESS_OOM});
  EXPECT_LT(most, kLimitMb * 3 / 2) << "MiB the network process held";
  const std::vector<std::string> lines = ended.Lines();
  ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
  EXPECT_TRUE(PumpUntil([&] { return test_support::CpuTicks(blobs_process) < 0; }));
  EXPECT_TRUE(PumpUntil([&] { return test_support::AnonymousResidentMiB(network[0]) < kLimitMb / 2; }))
      << test_support::AnonymousResidentMiB(network[0]) << " MiB held after the page's end";
  EXPECT_TRUE(home->terminations.empty());
  EXPECT_TRUE(calm->terminations.empty());
  EXPECT_TRUE(Answers(home, "home answers"));
  EXPECT_TRUE(Answers(calm, "calm answers"));
}

TEST_F(WebProcessesTest, AFrameOfAnotherSiteInAPageOfTheWebApplicationOpensNothingWithoutAClick) {
  // The frame asks for 30 windows as it loads, once naming itself as the referrer and once
  // sending none (its page's referrer policy).
  const std::string opening = OpeningPage(other_.Url("/target"), 30);
  other_.AddPage("/framed", opening);
  other_.AddPage("/framed-quietly", "<meta name='referrer' content='no-referrer'>" + opening);
  EngineLogLines refusals("refused: one per click");
  int pages = 0;
  for (const char* framed : {"/framed", "/framed-quietly"}) {
    SCOPED_TRACE(framed);
    const std::string host = std::string("/host") + framed;
    app_.AddPage(host, "<html><head><title>host</title></head><body><iframe src='" + other_.Url(framed) +
                           "' width=600 height=400></iframe></body></html>");
    CefRefPtr<RecordingClient> page = Show(app_.Url(host), "host");
    // The page's end and its frame's: the frame's script has asked by then.
    ASSERT_TRUE(PumpUntil([&] { return page->load_ends.size() >= 2; }));
    EXPECT_TRUE(PumpUntil([&] { return static_cast<int>(refusals.Lines().size()) > pages; }));
    Settle();
    EXPECT_TRUE(page->popup_targets.empty()) << ::testing::PrintToString(page->popup_targets);
    EXPECT_EQ(static_cast<int>(refusals.Lines().size()), ++pages) << "the page's refusals make one line";
  }
}

TEST_F(WebProcessesTest, APageOfAnotherSiteOpensOneWindowPerClickAndTheWebApplicationAny) {
  other_.AddPage("/opener", OpeningPage(other_.Url("/target"), 30));
  app_.AddPage("/opener", OpeningPage(app_.Url("/target"), 3));
  EngineLogLines refusals("refused: one per click");

  CefRefPtr<RecordingClient> foreign = Show(other_.Url("/opener"), "asked");
  EXPECT_TRUE(PumpUntil([&] { return !refusals.Lines().empty(); }));
  Settle();
  EXPECT_TRUE(foreign->popup_targets.empty()) << ::testing::PrintToString(foreign->popup_targets);
  EXPECT_EQ(refusals.Lines().size(), 1u) << "the page's refusals make one line";

  // A click asks for two windows: the first opens.
  ClickInto(foreign->browser(), 200, 200);
  ASSERT_TRUE(PumpUntil([&] { return foreign->HasTitle("clicked"); }));
  Settle();
  EXPECT_EQ(foreign->popup_targets, std::vector<std::string>{other_.Url("/target?click1")});
  EXPECT_EQ(refusals.Lines().size(), 1u);

  CefRefPtr<RecordingClient> own = Show(app_.Url("/opener"), "asked");
  EXPECT_TRUE(PumpUntil([&] { return own->popup_targets.size() >= 3; }));
  Settle();
  EXPECT_EQ(own->popup_targets.size(), 3u) << "the web application's pages open what they ask for";
}

// WebKit keeps a page the user leaves (its back/forward cache) and shows it again on the way
// back without loading it: its frames neither load nor start their documents again, and the
// page's web process may be one it had left. The page keeps its rules all the same.
TEST_F(WebProcessesTest, APageOfTheWebApplicationShownAgainFromTheHistoryKeepsItsFramesFromOpeningWindows) {
  // The frame of another site asks for 30 windows, sending no referrer, whenever it is shown;
  // the page itself opens one of its own when it is shown again from the cache.
  other_.AddPage("/framed", "<html><body><script>addEventListener('pageshow', () => {"
                            " for (let i = 0; i < 30; ++i) window.open('" + other_.Url("/target") +
                                "?' + i, '_blank', 'noreferrer'); });</script></body></html>");
  app_.AddPage("/host", "<html><head><title>host</title></head><body><iframe src='" + other_.Url("/framed") +
                            "'></iframe><script>addEventListener('pageshow', (e) => { if (!e.persisted) return;"
                            " window.open('" + app_.Url("/own") + "'); document.title = 'host again'; });"
                            "</script></body></html>");
  app_.AddPage("/away", TitledPage("away"));
  other_.AddPage("/away", TitledPage("away elsewhere"));
  // Left for a page of the web application (the same process) and for one of another site
  // (WebKit swaps the view's process, and swaps back to the kept one).
  const std::pair<std::string, std::string> aways[] = {{app_.Url("/away"), "away"},
                                                       {other_.Url("/away"), "away elsewhere"}};
  int rounds = 0;
  for (const auto& [away, away_title] : aways) {
    SCOPED_TRACE(away);
    CefRefPtr<RecordingClient> page = Show(app_.Url("/host"), "host");
    ASSERT_TRUE(PumpUntil([&] { return page->load_ends.size() >= 2; }));  // the page's and its frame's
    ASSERT_NO_FATAL_FAILURE(LeaveAndGoBack(page, away, away_title));
    ASSERT_TRUE(PumpUntil([&] { return page->LastTitle() == "host again"; })) << "not shown from the cache";
    Settle();
    EXPECT_EQ(page->popup_targets, std::vector<std::string>{app_.Url("/own")})
        << "the frame opens nothing, the page its own window";
    EXPECT_EQ(Requests(app_, "/host"), ++rounds) << "the page was loaded again";
    page->browser()->GetHost()->CloseBrowser(true);
    ASSERT_TRUE(PumpUntil([&] { return page->closed == 1; }));
  }
}

// Each web process may take 300 MiB; WebKit's own check looks every 5 s, as the program's.
class WebProcessMemoryWatchTest : public WebProcessesTest {
 protected:
  int EngineMemoryLimitMb() const override { return 300; }
};

KELVORA_TEST_TIER(WebProcessMemoryWatchTest, kX);

TEST_F(WebProcessMemoryWatchTest, APageOfAnotherSiteShownAgainFromTheHistoryIsEndedAtItsLimitOrWithItsView) {
  app_.AddPage("/home", TitledPage("home"));
  app_.AddPage("/away", TitledPage("away"));
  // Once shown again from the cache: 100 MiB more every 100 ms, each byte written; or a
  // script that never ends.
  other_.AddPage("/hungry", "<html><head><title>hungry</title></head><body><script>const kept = [];"
                            "addEventListener('pageshow', (e) => { if (e.persisted) setInterval(() => {"
                            " const a = new Uint8Array(100 << 20); a.fill(7); kept.push(a); }, 100); });"
                            "</script></body></html>");
  other_.AddPage("/looping", "<html><head><title>looping</title></head><body><script>"
                             "addEventListener('pageshow', (e) => { if (!e.persisted) return;"
                             " document.title = 'looping again'; setTimeout(() => { for (;;) {} }, 0); });"
                             "</script></body></html>");
  EngineLogLines ended_by_watch("ended: over its memory limit");
  EngineLogLines endings("ends with its last view");
  CefRefPtr<RecordingClient> home = Show(app_.Url("/home"), "home");

  CefRefPtr<RecordingClient> hungry = Show(other_.Url("/hungry"), "hungry");
  const pid_t hungry_process = WebProcessOf(hungry);
  ASSERT_NE(hungry_process, 0);
  ASSERT_NO_FATAL_FAILURE(LeaveAndGoBack(hungry, app_.Url("/away"), "away"));
  // The most the process held, as the test saw it every few milliseconds until its end.
  int64_t most = 0;
  ASSERT_TRUE(PumpUntil([&] {
    most = std::max(most, platform::ProcessReader::System().AnonymousResidentBytes(hungry_process));
    return hungry->LastTitle() == cef_internal::kProcessGoneTitle;
  }));
  EXPECT_EQ(hungry->terminations, std::vector<cef_termination_status_t>{TS_PROCESS_OOM});
  EXPECT_EQ(Requests(other_, "/hungry"), 1) << "the page was loaded again, not shown from the cache";
  EXPECT_EQ(ended_by_watch.Lines().size(), 1u) << "not ended by the engine's watch";
  EXPECT_GT(most >> 20, 200) << "MiB: the page did not run once shown again";
  EXPECT_LT(most >> 20, 450) << "MiB the process held (limit 300)";
  hungry->browser()->GetHost()->CloseBrowser(true);
  ASSERT_TRUE(PumpUntil([&] { return hungry->closed == 1; }));

  // A page that loops once shown again: its process is still known as the view's and ends
  // when the view closes.
  CefRefPtr<RecordingClient> looping = Show(other_.Url("/looping"), "looping");
  const pid_t busy = WebProcessOf(looping);
  ASSERT_NE(busy, 0);
  ASSERT_NO_FATAL_FAILURE(LeaveAndGoBack(looping, app_.Url("/away"), "away"));
  ASSERT_TRUE(PumpUntil([&] { return looping->LastTitle() == "looping again"; })) << "not shown from the cache";
  EXPECT_EQ(WebProcessOf(looping), busy) << "shown again in the process it had";
  CloseAndSeeItsProcessEnd(looping, busy, endings);
  EXPECT_TRUE(home->terminations.empty());
  EXPECT_TRUE(Answers(home, "home answers"));
}

// A page WebKit shows again from its back/forward cache commits before it names its process
// (at its "pageshow"): a look of the watch in between finds its process shown by no view and
// ends it by itself. The view still says the page took too much memory, not that it crashed.
TEST_F(WebProcessMemoryWatchTest, AViewWhoseProcessIsEndedForItsMemoryBeforeItsPageNamedItSaysWhy) {
  other_.AddPage("/grows", "<html><head><title>grows</title></head><body><script>"
                           "window.grow = () => { const kept = []; for (let i = 0; i < 5; ++i) {"
                           " const a = new Uint8Array(100 << 20); a.fill(7); kept.push(a); } window.kept = kept; };"
                           "</script></body></html>");
  CefRefPtr<RecordingClient> page = Show(other_.Url("/grows"), "grows");
  ASSERT_NE(WebProcessOf(page), 0);
  cef_internal::BrowserImpl* browser = cef_internal::EngineContext::Get()->FindByView(
      WEBKIT_WEB_VIEW(page->browser()->GetHost()->GetWindowHandle()));
  ASSERT_NE(browser, nullptr);
  EngineLogLines unseen("; no view shows it");
  // What the commit of a page shown again does before the page tells where it runs.
  browser->OnPageCommitted();
  page->browser()->GetMainFrame()->ExecuteJavaScript("grow()", other_.Url("/grows"), 0);
  ASSERT_TRUE(PumpUntil([&] { return page->LastTitle() == cef_internal::kProcessGoneTitle; }));
  EXPECT_EQ(unseen.Lines().size(), 1u) << "not ended as a process no view shows";
  EXPECT_EQ(page->terminations, std::vector<cef_termination_status_t>{TS_PROCESS_OOM});
}

}  // namespace
}  // namespace cef_test
