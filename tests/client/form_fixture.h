#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "client/client_constants.h"
#include "kit/base/message_loop.h"
#include "kit/base/thread_manager.h"
#include "kit/ui/global_manager.h"
#include "kit/ui/window_impl_base.h"

namespace test_support {

// A plain window standing in for the main window that the dialogs and menus open over.
class StandInMainForm : public ui::WindowImplBase {
 public:
  std::wstring GetSkinFolder() override { return L"msgbox"; }
  std::wstring GetSkinFile() override { return L"msgbox.xml"; }
  std::wstring GetWindowClassName() const override { return L"MultiBrowserForm"; }
};

// The client's windows over the project's resources, on a UI loop of the test thread
// registered as kThreadUI: headless, or GTK on the X display when `gtk` is set.
class FormTest : public ::testing::Test {
 protected:
  void StartKit(bool gtk) {
    ASSERT_TRUE(nbase::ThreadManager::RegisterThread(kThreadUI));
    const std::string resources = std::string(KELVORA_SOURCE_DIR) + "/resources/";
    ASSERT_TRUE(ui::GlobalManager::Startup(
        resources, gtk ? ui::GlobalManager::ViewKind::kGtk : ui::GlobalManager::ViewKind::kHeadless));
  }
  void SetUp() override { StartKit(false); }
  void TearDown() override {
    for (ui::Window* w : ui::Window::GetAllWindows()) w->DestroyWindow();
    Pump();
    if (ui::GlobalManager::IsStarted()) ui::GlobalManager::Shutdown();
    nbase::ThreadManager::UnregisterThread();
  }

  StandInMainForm* OpenMainForm() {
    auto* form = ui::MakeWindow<StandInMainForm>();
    if (!form->Create(nullptr, L"main", {})) return nullptr;
    form->ShowWindow();
    return form;
  }
  void Pump(std::chrono::milliseconds time = std::chrono::milliseconds(5)) {
    loop_.RunUntil([] { return false; }, time);
  }
  bool PumpUntil(const std::function<bool()>& done) { return loop_.RunUntil(done, std::chrono::seconds(5)); }

  nbase::MessageLoop loop_{nbase::MessageLoop::Kind::kUI};
};

}  // namespace test_support
