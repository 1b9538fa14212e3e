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
#include "client/browser/multi_browser_manager.h"
#include "client/client_browser_host.h"
#include "client/client_constants.h"
#include "client/browser/open_main_window.h"
#include "kit/base/message_loop.h"
#include "kit/base/thread_manager.h"
#include "kit/ui/global_manager.h"
#include "kit/ui/list_box.h"
#include "support/kit_loop.h"

namespace client_test {

class MainWindowTest : public test_support::KitLoopTest {
 protected:
  std::vector<int> UiThreads() const override { return {kThreadUI}; }
  void SetUp() override {
    KitLoopTest::SetUp();
    if (HasFatalFailure()) return;
    InstallMainWindowFactory(ClientBrowserHost::Get());
  }

  void TearDown() override {
    for (ui::Window* w : ui::Window::GetAllWindows()) w->DestroyWindow();
    Pump(20);
    MultiBrowserForm::SetMainForm(nullptr);
    KitLoopTest::TearDown();
  }

  // A quit request of the UI loop is noted and cleared, so the test's loop keeps running.
  void Pump(int ms = 5) { PumpUntil([] { return false; }, ms); }
  bool PumpUntil(const std::function<bool()>& done,
                 int ms = static_cast<int>(test_support::kStateDeadline.count())) {
    return loop_.RunUntil([this, &done] {
      NoteQuit();
      return done();
    }, std::chrono::milliseconds(ms));
  }
  bool QuitRequested() {
    NoteQuit();
    return quit_requested_;
  }
  void ClearQuit() {
    loop_.queue()->ClearQuit();
    quit_requested_ = false;
  }
  void NoteQuit() {
    if (!loop_.queue()->quit_requested()) return;
    quit_requested_ = true;
    loop_.queue()->ClearQuit();
  }

  // The first tab opens the main window, which becomes the main-window reference.
  MultiBrowserForm* OpenMainWindow(const std::string& id, const std::wstring& url) {
    BrowserBox* box = MultiBrowserManager::GetInstance()->OpenBrowserBox(nullptr, id, url);
    if (!box) return nullptr;
    auto* form = dynamic_cast<MultiBrowserForm*>(box->GetWindow());
    MultiBrowserForm::SetMainForm(form);
    return form;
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

  nbase::MessageLoop& loop_ = kit_.loop();
  bool quit_requested_ = false;
};

}  // namespace client_test
