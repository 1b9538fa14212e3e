// The browser control in a real kit window: events reaching its callbacks, cookies,
// popups, the orderly quit and a picture of the window.

#include <gtk/gtk.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "browser/browser_fixture.h"
#include "browser/browser_threads.h"
#include "browser/cef_manager.h"
#include "browser/kit_host_widget.h"
#include "cef/cef_task.h"
#include "support/loopback_http_server.h"
#include "support/tier.h"
#include "kit/base/string_util.h"
#include "kit/base/thread_manager.h"

namespace browser_test {
namespace {

struct Recorded {
  std::vector<std::wstring> titles;
  std::vector<std::wstring> addresses;
  std::vector<std::pair<std::string, std::string>> main_changes;
  std::vector<int> load_ends;
  std::vector<std::pair<int, std::string>> load_errors;
  std::vector<std::wstring> popups;
};

void Record(ui_comp::CefControlBase* control, Recorded& r) {
  control->SetTitleChangeCallback([&r](const std::wstring& t) { r.titles.push_back(t); });
  control->SetAddressChangeCallback([&r](const std::wstring& url) { r.addresses.push_back(url); });
  control->SetMainAddressChangeCallback([&r](const CefString& old_url, const CefString& new_url) {
    r.main_changes.emplace_back(old_url.ToString(), new_url.ToString());
  });
  control->SetLoadEndCallback([&r](int status) { r.load_ends.push_back(status); });
  control->SetLoadErrorCallback([&r](cef_errorcode_t code, const CefString&, const CefString& url) {
    r.load_errors.emplace_back(code, url.ToString());
  });
}

bool Contains(const std::vector<std::wstring>& list, const std::wstring& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

using BrowserControlTest = BrowserFixture;

KELVORA_TEST_TIER(BrowserControlTest, kX);

TEST_F(BrowserControlTest, LoadsTitlesAddressesAndErrorsReachTheCallbacks) {
  test_support::LoopbackHttpServer server;
  server.AddPage("/a", "<html><head><meta charset='utf-8'><title>第一页</title></head><body>a</body></html>");
  BrowserForm* form = OpenForm();
  ASSERT_NE(form, nullptr);
  Recorded r;
  Record(form->browser(), r);

  form->browser()->LoadURL(server.Url("/a"));
  ASSERT_TRUE(PumpUntil([&] { return !r.load_ends.empty() && Contains(r.titles, L"第一页"); }));
  EXPECT_EQ(r.load_ends, std::vector<int>{200});
  EXPECT_TRUE(Contains(r.addresses, nbase::UTF8ToUTF16(server.Url("/a"))));
  ASSERT_EQ(r.main_changes.size(), 1u);
  EXPECT_EQ(r.main_changes[0], std::make_pair(std::string(), server.Url("/a")));

  // Only the fragment changes: an address notification, but no main-address change.
  form->browser()->LoadURL(server.Url("/a#part"));
  ASSERT_TRUE(PumpUntil([&] { return Contains(r.addresses, nbase::UTF8ToUTF16(server.Url("/a#part"))); }));
  EXPECT_FALSE(PumpUntil([&] { return r.main_changes.size() != 1; }, std::chrono::milliseconds(200)));

  // Nobody listens on the port of a stopped server: an error, and no load end for it.
  std::string refused_url;
  {
    test_support::LoopbackHttpServer gone;
    refused_url = gone.Url("/nothing");
  }
  const size_t ends = r.load_ends.size();
  r.load_errors.clear();
  form->browser()->LoadURL(refused_url);
  const std::pair<int, std::string> refused(ERR_CONNECTION_REFUSED, refused_url);
  ASSERT_TRUE(PumpUntil([&] {
    return std::find(r.load_errors.begin(), r.load_errors.end(), refused) != r.load_errors.end();
  }));
  EXPECT_FALSE(PumpUntil([&] { return r.load_ends.size() != ends; }, std::chrono::milliseconds(300)));
}

TEST_F(BrowserControlTest, CookiesSetBeforeTheLoadAreSent) {
  test_support::LoopbackHttpServer server;
  server.AddPage("/home", "<html><body>home</body></html>");
  BrowserForm* form = OpenForm();
  ASSERT_NE(form, nullptr);
  Recorded r;
  Record(form->browser(), r);
  // A web application over plain http: its cookies go over plain http.
  ui_comp::CefManager::GetInstance()->SetWebAppOrigin(server.Origin());
  // The web domain of the settings carries the port; cookies belong to the host.
  ui_comp::CefManager::GetInstance()->SetCookies({{L"kvr_wtk", L"token-1"}, {L"_uid", L"10001"}},
                                                 nbase::UTF8ToUTF16("127.0.0.1:" + std::to_string(server.port())));
  form->browser()->LoadURL(server.Url("/home"));
  ASSERT_TRUE(PumpUntil([&] { return !r.load_ends.empty(); }));
  auto requests = server.Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].path, "/home");
  EXPECT_NE(requests[0].cookie.find("kvr_wtk=token-1"), std::string::npos) << requests[0].cookie;
  EXPECT_NE(requests[0].cookie.find("_uid=10001"), std::string::npos) << requests[0].cookie;
}

TEST_F(BrowserControlTest, SessionCookiesOfAnHttpsServiceStayOffPlainHttp) {
  // Any plain-http page of the service's host, on any port, that a page sends the top
  // level to.
  test_support::LoopbackHttpServer plain;
  plain.AddPage("/plain", "<html><body>plain</body></html>");
  BrowserForm* form = OpenForm();
  ASSERT_NE(form, nullptr);
  Recorded r;
  Record(form->browser(), r);
  ui_comp::CefManager::GetInstance()->SetWebAppOrigin("https://127.0.0.1:8443/");
  ui_comp::CefManager::GetInstance()->SetCookies({{L"kvr_wtk", L"token-1"}, {L"_uid", L"10001"}}, L"127.0.0.1:8443");
  form->browser()->LoadURL(plain.Url("/plain"));
  ASSERT_TRUE(PumpUntil([&] { return !r.load_ends.empty(); }));
  auto requests = plain.Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].path, "/plain");
  EXPECT_EQ(requests[0].cookie.find("kvr_wtk"), std::string::npos) << requests[0].cookie;
  EXPECT_EQ(requests[0].cookie.find("_uid"), std::string::npos) << requests[0].cookie;
}

TEST_F(BrowserControlTest, PopupsLoadOnlyWebAddressesAndOnlyWhenTheOwnerAgrees) {
  test_support::LoopbackHttpServer server;
  server.AddPage("/opener", "<html><body><script>"
                            "window.open('about:blank'); window.open('data:text/html,x');"
                            "window.open('/refused'); window.open('/target');</script></body></html>");
  server.AddPage("/target", "<html><head><title>target</title></head></html>");
  server.AddPage("/refused", "<html><head><title>refused</title></head></html>");
  // Pages of the web application ask for their windows without a click of the user.
  ui_comp::CefManager::GetInstance()->SetWebAppOrigin(server.Url("/"));
  BrowserForm* form = OpenForm();
  ASSERT_NE(form, nullptr);
  Recorded r;
  Record(form->browser(), r);
  form->browser()->SetPopupUrlCallback([&r](const std::wstring& url) {
    r.popups.push_back(url);
    return url.find(L"/target") != std::wstring::npos;
  });
  form->browser()->LoadURL(server.Url("/opener"));
  ASSERT_TRUE(PumpUntil([&] { return Contains(r.titles, L"target"); }));
  EXPECT_EQ(r.popups, (std::vector<std::wstring>{nbase::UTF8ToUTF16(server.Url("/refused")),
                                                 nbase::UTF8ToUTF16(server.Url("/target"))}));
  EXPECT_FALSE(Contains(r.titles, L"refused"));
  // No window of its own was opened for any of them.
  EXPECT_EQ(ui_comp::CefManager::GetInstance()->GetBrowserCount(), 1);
}

TEST_F(BrowserControlTest, ScriptDialogsAreDismissedUnseenAndDownloadsReachTheOwner) {
  test_support::LoopbackHttpServer server;
  // A dialog that were shown would wait for a click and the title would never come.
  server.AddPage("/dialogs", "<html><body><script>"
                             "alert('a'); var c = confirm('b'); var p = prompt('c', 'd');"
                             "document.title = 'c=' + c + ',p=' + p;</script></body></html>");
  server.AddPage("/report", "2024 report");
  BrowserForm* form = OpenForm();
  ASSERT_NE(form, nullptr);
  Recorded r;
  Record(form->browser(), r);
  form->browser()->LoadURL(server.Url("/dialogs"));
  ASSERT_TRUE(PumpUntil([&] { return Contains(r.titles, L"c=false,p=null"); }));

  const fs::path target = root_ / "saved_report";
  std::vector<std::string> suggested;
  bool complete = false;
  form->browser()->SetBeforeDownloadCallback(
      [&](CefRefPtr<CefBrowser>, CefRefPtr<CefDownloadItem> item, const CefString& name,
          CefRefPtr<CefBeforeDownloadCallback> callback) {
        suggested.push_back(name.ToString() + " " + item->GetURL().ToString());
        callback->Continue(target.string(), false);
      });
  form->browser()->SetDownloadUpdatedCallback(
      [&](CefRefPtr<CefBrowser>, CefRefPtr<CefDownloadItem> item, CefRefPtr<CefDownloadItemCallback>) {
        if (item->IsComplete()) complete = item->GetFullPath().ToString() == target.string();
      });
  // What the image menu's "save as" does: a download through the browser's host.
  form->browser()->GetBrowser()->GetHost()->StartDownload(server.Url("/report"));
  ASSERT_TRUE(PumpUntil([&] { return complete; }));
  ASSERT_EQ(suggested.size(), 1u);
  EXPECT_NE(suggested[0].find(server.Url("/report")), std::string::npos) << suggested[0];
  std::ifstream saved(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), "2024 report");
}

TEST_F(BrowserControlTest, EngineTasksAndKitTasksRunInTheOrderTheyWerePosted) {
  // The engine's tasks and the kit's share the UI thread's one queue: interleaved posts
  // run as they were posted, the immediate ones and, after them, the delayed ones.
  std::vector<std::string> ran;
  std::vector<std::string> posted;
  for (const int delay_ms : {0, 30}) {
    for (int i = 0; i < 4; ++i) {
      const std::string kit = "kit " + std::to_string(i) + "+" + std::to_string(delay_ms);
      const std::string engine = "engine " + std::to_string(i) + "+" + std::to_string(delay_ms);
      ASSERT_TRUE(nbase::ThreadManager::PostDelayedTask(ui_comp::kThreadUI, [&ran, kit] { ran.push_back(kit); },
                                                        std::chrono::milliseconds(delay_ms)));
      ASSERT_TRUE(CefPostDelayedTask(TID_UI, CefCreateClosureTask([&ran, engine] { ran.push_back(engine); }), delay_ms));
      posted.push_back(kit);
      posted.push_back(engine);
    }
  }
  ASSERT_TRUE(PumpUntil([&] { return ran.size() == posted.size(); }));
  EXPECT_EQ(ran, posted);
}

TEST_F(BrowserControlTest, QuitWaitsForTheLastBrowserIncludingDeveloperTools) {
  BrowserForm* form = OpenForm();
  ASSERT_NE(form, nullptr);
  bool devtools_open = false;
  form->browser()->SetDevToolsStateCallback([&](bool open) { devtools_open = open; });
  form->browser()->OpenDevTools(nullptr);
  auto* manager = ui_comp::CefManager::GetInstance();
  ASSERT_TRUE(PumpUntil([&] { return manager->GetBrowserCount() == 2; }));
  EXPECT_TRUE(devtools_open);

  const auto start = std::chrono::steady_clock::now();
  manager->QuitWhenBrowsersClosed(0);
  const ui::Window::Id id = form->GetId();
  nbase::ThreadManager::PostDelayedTask(ui_comp::kThreadUI, [id] {
    if (ui::Window* w = ui::Window::FromId(id)) w->DestroyWindow();
  }, std::chrono::milliseconds(300));
  bool timed_out = false;
  nbase::ThreadManager::PostDelayedTask(ui_comp::kThreadUI, [&timed_out] {
    timed_out = true;
    nbase::PostQuitMessage(0);
  }, std::chrono::milliseconds(10000));
  loop_.Run();
  EXPECT_FALSE(timed_out);
  EXPECT_EQ(manager->GetBrowserCount(), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
}

TEST_F(BrowserControlTest, WindowShowsThePageOverTheControl) {
  test_support::LoopbackHttpServer server;
  server.AddPage("/blue", "<html><head><meta charset='utf-8'><title>蓝色</title></head>"
                          "<body style='margin:0;background:#2060c0;color:white;font:28px sans-serif'>"
                          "<p style='margin:40px'>网页内容 · page in a kit window</p></body></html>");
  BrowserForm* form = OpenForm();
  ASSERT_NE(form, nullptr);
  Recorded r;
  Record(form->browser(), r);
  form->browser()->LoadURL(server.Url("/blue"));
  ASSERT_TRUE(PumpUntil([&] { return !r.load_ends.empty(); }));

  GtkWidget* host = ui_comp::FindKitHostWidget(form);
  ASSERT_NE(host, nullptr);
  // Drawn from the widgets, not read from the screen: other tests' windows may overlap
  // ours on the shared X server.
  GtkWidget* toplevel = gtk_widget_get_toplevel(host);
  GdkPixbuf* shot = nullptr;
  auto draw = [&] {
    const int width = gtk_widget_get_allocated_width(toplevel);
    const int height = gtk_widget_get_allocated_height(toplevel);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    gtk_widget_draw(toplevel, cr);
    cairo_destroy(cr);
    if (shot) g_object_unref(shot);
    shot = gdk_pixbuf_get_from_surface(surface, 0, 0, width, height);
    cairo_surface_destroy(surface);
  };
  auto pixel = [&shot](int x, int y) {
    const guchar* p = gdk_pixbuf_get_pixels(shot) + y * gdk_pixbuf_get_rowstride(shot) +
                      x * gdk_pixbuf_get_n_channels(shot);
    return std::vector<int>{p[0], p[1], p[2]};
  };
  const ui::UiRect pos = form->browser()->GetPos();
  const std::vector<int> blue{0x20, 0x60, 0xc0};
  // Inside the control the page's colour, once the page has painted.
  ASSERT_TRUE(PumpUntil([&] {
    draw();
    return shot && pixel(pos.left + 5, pos.bottom - 5) == blue;
  }));
  const fs::path dir = fs::path(KELVORA_BINARY_DIR) / "screens";
  fs::create_directories(dir);
  EXPECT_TRUE(gdk_pixbuf_save(shot, (dir / "browser_control.png").c_str(), "png", nullptr, nullptr));
  // In the caption above it, not.
  EXPECT_NE(pixel(pos.left + 5, pos.top - 5), blue);
  // Where the browser was before it was moved over the control, the kit has drawn again:
  // both ends of the caption band show the same background.
  EXPECT_EQ(pixel(pos.left + 5, pos.top - 5), pixel(pos.right - 5, pos.top - 5));
  g_object_unref(shot);
}

}  // namespace
}  // namespace browser_test
