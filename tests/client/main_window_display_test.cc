// The main window as the real GTK program shows it, with the engine's browsers.

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "browser/cef_manager.h"
#include "client/browser/browser_box.h"
#include "client/browser/multi_browser_form.h"
#include "client/shell/client_browser_host.h"
#include "client/core/client_constants.h"
#include "client/client_process.h"
#include "client/browser/open_main_window.h"
#include "kit/base/message_loop.h"
#include "support/kit_engine.h"
#include "support/next_frame.h"
#include "support/tier.h"

namespace client_test {
namespace {

namespace fs = std::filesystem;

KELVORA_TEST_TIER(MainWindowOnDisplay, kX);

TEST(MainWindowOnDisplay, TwoTabsScreenshot) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  test_support::EngineSession session;
  ASSERT_TRUE(session.Start(kThreadUI));

  const std::wstring page = L"file://" + (fs::path(KELVORA_SOURCE_DIR) / "resources/themes/default/cef/").wstring();
  MultiBrowserForm* form = OpenMainWindowWithTab(ClientBrowserHost::Get(), "13441737600001", page + L"cef.html");
  ASSERT_NE(form, nullptr);
  BrowserBox* home = form->FindBrowserBox("13441737600001");
  ASSERT_NE(home, nullptr);
  BrowserBox* second = form->AddBrowserTab("13441737600002", page + L"404.html");
  ASSERT_NE(second, nullptr);
  // Both pages report their titles to their headers.
  EXPECT_TRUE(test_support::PumpUntil([&] { return !home->GetTitle().empty() && !second->GetTitle().empty(); }));
  EXPECT_EQ(second->GetTitle(), L"页面无法访问");
  {
    test_support::NextFrame frame(static_cast<GtkWidget*>(form->view()->GetNativeContainer()));
    EXPECT_TRUE(test_support::PumpUntil([&] { return frame.Painted(); }));
  }
  EXPECT_TRUE(ScreenshotWindow("root", "main_window.png"));

  form->SetQuitting(true);
  form->Close(1);
  EXPECT_TRUE(test_support::PumpUntil([] { return ui_comp::CefManager::GetInstance()->GetBrowserCount() == 0; }));
  session.Stop();
}

// The last tab's browser closes with the tab, and nothing asks for the end of the client:
// the window waits hidden. Shown again, it has a fresh home tab with a browser of its own;
// leaving then ends the client once that browser has closed.
TEST(MainWindowOnDisplay, TheLastTabsBrowserClosesWithIt) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  test_support::EngineSession session;
  ASSERT_TRUE(session.Start(kThreadUI));
  ui_comp::CefManager* manager = ui_comp::CefManager::GetInstance();
  manager->SetQuitRetryInterval(std::chrono::milliseconds(10));

  const std::wstring page = L"file://" + (fs::path(KELVORA_SOURCE_DIR) / "resources/themes/default/cef/").wstring();
  MultiBrowserForm* form = OpenMainWindowWithTab(ClientBrowserHost::Get(), "13441737600001", page + L"cef.html");
  ASSERT_NE(form, nullptr);
  ASSERT_TRUE(test_support::PumpUntil([&] { return manager->GetBrowserCount() == 1; }));
  test_support::ClearQuit();
  form->CloseBrowserTab("13441737600001");
  EXPECT_TRUE(test_support::PumpUntil([&] { return manager->GetBrowserCount() == 0; }))
      << "the closed tab's browser lives on";
  EXPECT_FALSE(form->IsWindowVisible());
  EXPECT_FALSE(test_support::PumpUntil([] { return test_support::QuitRequested(); }, std::chrono::milliseconds(100)));

  form->ShowWindow(true, true);
  ASSERT_EQ(form->GetBoxCount(), 1);
  EXPECT_TRUE(test_support::PumpUntil([&] { return manager->GetBrowserCount() == 1; }));
  form->SetQuitting(true);
  form->Close(1);
  EXPECT_TRUE(test_support::PumpUntil([&] { return manager->GetBrowserCount() == 0; }));
  EXPECT_TRUE(test_support::PumpUntil([] { return test_support::QuitRequested(); }));
  test_support::ClearQuit();
  manager->SetQuitRetryInterval(std::chrono::milliseconds(500));
  session.Stop();
}

}  // namespace
}  // namespace client_test
