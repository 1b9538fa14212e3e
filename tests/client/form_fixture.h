#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "client/core/client_constants.h"
#include "kit/base/message_loop.h"
#include "kit/base/thread_manager.h"
#include "kit/ui/global_manager.h"
#include "kit/ui/window_impl_base.h"
#include "support/kit_loop.h"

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
    ASSERT_TRUE(kit_.Start(std::string(KELVORA_SOURCE_DIR) + "/resources/",
                           gtk ? ui::GlobalManager::ViewKind::kGtk : ui::GlobalManager::ViewKind::kHeadless,
                           {kThreadUI}));
  }
  void SetUp() override { StartKit(false); }
  void TearDown() override { kit_.Stop(); }

  StandInMainForm* OpenMainForm() {
    auto* form = ui::MakeWindow<StandInMainForm>();
    if (!form->Create(nullptr, L"main", {})) return nullptr;
    form->ShowWindow();
    return form;
  }
  KitLoop kit_;
};

}  // namespace test_support
