// Prints the median time from asking for a page to its load end, in a fresh browser
// control hosted by a kit window and in a fresh bare WebKitGTK view of our own, and
// their ratio. Needs an X display (run under xvfb-run like the window tests).

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "browser/browser_threads.h"
#include "browser/cef_manager.h"
#include "browser/cef_native_control.h"
#include "support/loopback_http_server.h"
#include "common/spread.h"
#include "kit/base/message_loop.h"
#include "kit/base/thread_manager.h"
#include "kit/ui/global_manager.h"
#include "kit/ui/window_impl_base.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
// Each round times one bare view and one control, so each median below is taken over this many
// samples.
constexpr int kRounds = 7;

// Window built from the skin "bench/bench.xml", which main writes into the temporary resources
// copy; CefControl is the only custom tag it turns into a control, and any other tag gets nullptr.
class BenchForm : public ui::WindowImplBase {
 public:
  std::wstring GetSkinFolder() override { return L"bench"; }
  std::wstring GetSkinFile() override { return L"bench.xml"; }
  std::wstring GetWindowClassName() const override { return L"BrowserBench"; }
  std::unique_ptr<ui::Control> CreateControl(const std::wstring& tag) override {
    if (tag == L"CefControl") return std::make_unique<ui_comp::CefNativeControl>();
    return nullptr;
  }
};

double Median(std::vector<double> values) { return bench::SpreadOf(std::move(values)).median; }

// A new window and browser control are made on every call, so each sample includes creating them;
// the result is -1 when the window cannot be created or the load does not end within 30 seconds.
double ControlLoadMs(nbase::MessageLoop& loop, const std::string& url) {
  auto* form = ui::MakeWindow<BenchForm>();
  if (!form->Create(nullptr, L"bench", {})) return -1;
  auto* control = dynamic_cast<ui_comp::CefNativeControl*>(form->FindControl(L"browser"));
  bool loaded = false;
  // The callback only sets this local flag, which the RunUntil below polls.
  control->SetLoadEndCallback([&loaded](int) { loaded = true; });
  // The clock starts before the window is shown, so showing it counts towards the time.
  const auto start = Clock::now();
  form->ShowWindow();
  control->LoadURL(url);
  loop.RunUntil([&] { return loaded; }, std::chrono::seconds(30));
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  form->DestroyWindow();
  // Waits up to 5 seconds for the manager to report no browsers left, so the next round does not
  // start while this browser is still closing.
  loop.RunUntil([] { return ui_comp::CefManager::GetInstance()->GetBrowserCount() == 0; }, std::chrono::seconds(5));
  return loaded ? ms : -1;
}

// The yardstick: a plain GTK window with one WebKit view, timed from before the window is made to
// WEBKIT_LOAD_FINISHED, with the same 30-second limit and -1 on timeout as ControlLoadMs.
double BareLoadMs(nbase::MessageLoop& loop, const std::string& url) {
  const auto start = Clock::now();
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 640, 420);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  bool loaded = false;
  // The unary + turns the captureless lambda into a plain function pointer that G_CALLBACK can
  // cast; the flag arrives through the user-data pointer.
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer done) {
                     if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(done) = true;
                   }),
                   &loaded);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url.c_str());
  loop.RunUntil([&] { return loaded; }, std::chrono::seconds(30));
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  // Destroying the window also destroys the view it contains.
  gtk_widget_destroy(window);
  return loaded ? ms : -1;
}

}  // namespace

int main() {
  // Without DISPLAY the bench prints a note and exits with 0 instead of failing.
  if (!std::getenv("DISPLAY")) {
    std::printf("browser_bench: no X display; run it under xvfb-run\n");
    return 0;
  }
  // The process id in the folder name keeps runs that overlap in time apart.
  const fs::path root = fs::temp_directory_path() / ("browser_bench_" + std::to_string(::getpid()));
  fs::create_directories(root);
  // Copies the resources so the bench skin can be added without writing into the source tree.
  fs::copy(fs::path(KELVORA_SOURCE_DIR) / "resources", root / "resources", fs::copy_options::recursive);
  fs::create_directories(root / "resources/themes/default/bench");
  // One CefControl named "browser", the name ControlLoadMs looks up.
  std::ofstream(root / "resources/themes/default/bench/bench.xml")
      << R"(<Window size="640,420"><VBox><CefControl name="browser"/></VBox></Window>)";

  nbase::MessageLoop loop(nbase::MessageLoop::Kind::kUI);
  // The UI thread is registered before the UI and browser managers are started.
  nbase::ThreadManager::RegisterThread(ui_comp::kThreadUI);
  if (!ui::GlobalManager::Startup((root / "resources").string(), ui::GlobalManager::ViewKind::kGtk)) return 1;
  CefSettings settings;
  settings.accept_language_list = "zh-CN";
  settings.resources_dir_path = KELVORA_DIST_DIR "/cef/";
  if (!ui_comp::CefManager::GetInstance()->Initialize((root / "cef_temp").wstring() + L"/", settings)) return 1;

  test_support::LoopbackHttpServer server;
  std::string page = "<html><head><title>bench</title></head><body>";
  // 200 paragraphs, each with some non-ASCII text, give a page of a few kilobytes.
  for (int i = 0; i < 200; ++i) page += "<p>row " + std::to_string(i) + " 网页内容</p>";
  page += "</body></html>";
  server.AddPage("/page", page);

  std::vector<double> control, bare;
  // Both kinds load once in every round, interleaved, so a change in the machine's load affects
  // both series.
  for (int round = 0; round < kRounds; ++round) {
    bare.push_back(BareLoadMs(loop, server.Url("/page")));
    control.push_back(ControlLoadMs(loop, server.Url("/page")));
  }
  const double control_ms = Median(control);
  const double bare_ms = Median(bare);
  std::printf("page load, median of %d fresh views:\n", kRounds);
  std::printf("  browser control in a kit window: %8.1f ms\n", control_ms);
  std::printf("  bare WebKitGTK web view:         %8.1f ms\n", bare_ms);
  // Above 1 the control is slower; 0.00 is printed when the bare median is not positive, for
  // example when the bare loads returned -1.
  std::printf("  ratio control / bare:            %8.2f\n", bare_ms > 0 ? control_ms / bare_ms : 0.0);

  // Shuts down in the reverse order of start-up.
  ui_comp::CefManager::GetInstance()->Shutdown();
  ui::GlobalManager::Shutdown();
  nbase::ThreadManager::UnregisterThread();
  fs::remove_all(root);
  return 0;
}
