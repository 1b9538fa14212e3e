#pragma once
// The main window's tests: a throw-away copy of the resources, the kit (headless unless
// a test asks for GTK) on a UI loop registered as the client's UI thread.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "client/browser/browser_box.h"
#include "client/browser/browser_tab_item.h"
#include "client/browser/multi_browser_form.h"
#include "client/shell/client_browser_host.h"
#include "client/core/client_constants.h"
#include "client/browser/open_main_window.h"
#include "kit/base/message_loop.h"
#include "kit/base/thread_manager.h"
#include "kit/ui/global_manager.h"
#include "kit/ui/list_box.h"
#include "support/kit_loop.h"

namespace client_test {

using test_support::ClearQuit;
using test_support::Pump;
using test_support::PumpUntil;
using test_support::QuitRequested;

class MainWindowTest : public test_support::KitLoopTest {
 protected:
  std::vector<int> UiThreads() const override { return {kThreadUI}; }
  void SetUp() override {
    KitLoopTest::SetUp();
  }

  void TearDown() override {
    for (ui::Window* w : ui::Window::GetAllWindows()) w->DestroyWindow();
    Pump();
    MultiBrowserForm::SetMainForm(nullptr);
    KitLoopTest::TearDown();
  }


  // The main window with its first tab, which becomes the main-window reference.
  MultiBrowserForm* OpenMainWindow(const std::string& id, const std::wstring& url) {
    return OpenMainWindowWithTab(ClientBrowserHost::Get(), id, url);
  }

  // The ids of the header items in strip order.
  static std::vector<std::wstring> TabNames(MultiBrowserForm* form) {
    std::vector<std::wstring> names;
    ui::ListBox* list = form->GetTabList();
    for (size_t i = 0; i + 1 < list->GetCount(); ++i) names.push_back(list->GetItemAt(i)->GetName());
    return names;
  }

  static void ReportAddress(BrowserBox* box, const std::wstring& url) {
    box->GetCefControl()->OnAddressChange(nullptr, nullptr, url);
  }

};

}  // namespace client_test
