// The main window as the real GTK program shows it, with the engine's browsers.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "browser/cef_manager.h"
#include "client/browser/browser_box.h"
#include "client/browser/multi_browser_form.h"
#include "client/browser/multi_browser_manager.h"
#include "client/client_constants.h"
#include "client/form/open_main_window.h"
#include "kit/base/message_loop.h"
#include "kit/base/thread_manager.h"
#include "kit/ui/global_manager.h"

namespace client_test {
namespace {

namespace fs = std::filesystem;

TEST(MainWindowOnDisplay, TwoTabsScreenshot) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  nbase::MessageLoop loop(nbase::MessageLoop::Kind::kUI);
  const fs::path root = fs::temp_directory_path() / ("main_window_display_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root);
  fs::copy(fs::path(KELVORA_SOURCE_DIR) / "resources", root / "resources", fs::copy_options::recursive);
  ASSERT_TRUE(nbase::ThreadManager::RegisterThread(kThreadUI));
  ASSERT_TRUE(ui::GlobalManager::Startup((root / "resources").string(), ui::GlobalManager::ViewKind::kGtk));
  CefSettings settings;
  settings.user_agent = "KelvoraTest/1.0";
  settings.locale = "zh-CN";
  settings.accept_language_list = "zh-CN";
  settings.resources_dir_path = KELVORA_DIST_DIR "/cef/";
  ASSERT_TRUE(ui_comp::CefManager::GetInstance()->Initialize((root / "cef_temp").wstring() + L"/", settings));
  ui_comp::CefManager::GetInstance()->SetQuitRetryInterval(std::chrono::milliseconds(20));

  InstallMainWindowFactory();
  const std::wstring page = L"file://" + (fs::path(KELVORA_SOURCE_DIR) / "resources/themes/default/cef/").wstring();
  BrowserBox* home = MultiBrowserManager::GetInstance()->OpenBrowserBox(nullptr, "13441737600001", page + L"cef.html");
  ASSERT_NE(home, nullptr);
  auto* form = dynamic_cast<MultiBrowserForm*>(home->GetWindow());
  MultiBrowserForm::SetMainForm(form);
  BrowserBox* second = MultiBrowserManager::GetInstance()->OpenBrowserBox(form, "13441737600002", page + L"404.html");
  ASSERT_NE(second, nullptr);
  // Both pages report their titles to their headers.
  EXPECT_TRUE(loop.RunUntil([&] { return !home->GetTitle().empty() && !second->GetTitle().empty(); },
                            std::chrono::seconds(15)));
  EXPECT_EQ(second->GetTitle(), L"页面无法访问");
  loop.RunUntil([] { return false; }, std::chrono::milliseconds(500));
  const fs::path screens = fs::path(KELVORA_BINARY_DIR) / "screens";
  fs::create_directories(screens);
  EXPECT_EQ(std::system(("import -window root " + (screens / "main_window.png").string()).c_str()), 0);

  form->SetQuitting(true);
  form->Close(1);
  EXPECT_TRUE(loop.RunUntil([] { return ui_comp::CefManager::GetInstance()->GetBrowserCount() == 0; },
                            std::chrono::seconds(5)));
  ui_comp::CefManager::GetInstance()->Shutdown();
  ui::GlobalManager::Shutdown();
  nbase::ThreadManager::UnregisterThread();
  fs::remove_all(root);
}

}  // namespace
}  // namespace client_test
