#pragma once
// Window and page tests: a throw-away resource folder, the GTK kit on a UI loop
// registered as the kit UI thread, the engine started through the engine manager
// against the build's web-process extension, and a kit window whose skin holds one
// browser control.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "browser/cef_native_control.h"
#include "kit/base/message_loop.h"
#include "kit/ui/window_impl_base.h"
#include "support/kit_engine.h"
#include "support/pump.h"

namespace browser_test {

namespace fs = std::filesystem;
using test_support::Pump;
using test_support::PumpUntil;

// A window of the skin "browser/browser_form.xml": a caption label over a browser control.
class BrowserForm : public ui::WindowImplBase {
 public:
  std::wstring GetSkinFolder() override { return L"browser"; }
  std::wstring GetSkinFile() override { return L"browser_form.xml"; }
  std::wstring GetWindowClassName() const override { return L"BrowserTestForm"; }
  std::unique_ptr<ui::Control> CreateControl(const std::wstring& tag) override;

  ui_comp::CefNativeControl* browser() const;
};

class BrowserFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A shown browser window; its control's browser exists when this returns.
  BrowserForm* OpenForm();

  test_support::EngineSession session_;
  nbase::MessageLoop& loop_ = session_.kit().loop();
  fs::path root_ = session_.folder();
  bool started_ = false;
};

}  // namespace browser_test
