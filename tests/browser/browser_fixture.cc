/*
 * Builds the setting for each window test. SetUp starts the engine session on the kit UI thread
 * and writes the skin into the session folder. OpenForm makes a window from that skin, and
 * CreateControl turns its CefControl tag into the native browser control. TearDown destroys every
 * window before it stops the session.
 */
#include "browser/browser_fixture.h"

#include <cstdlib>
#include <fstream>

#include "browser/browser_threads.h"
#include "browser/cef_manager.h"

namespace browser_test {

std::unique_ptr<ui::Control> BrowserForm::CreateControl(const std::wstring& tag) {
  if (tag == L"CefControl") return std::make_unique<ui_comp::CefNativeControl>();
  return nullptr;
}

ui_comp::CefNativeControl* BrowserForm::browser() const {
  return dynamic_cast<ui_comp::CefNativeControl*>(FindControl(L"browser"));
}

void BrowserFixture::SetUp() {
  // Without an X display nothing is started and started_ stays false, so TearDown returns at once.
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  ASSERT_TRUE(session_.Start(ui_comp::kThreadUI));
  started_ = true;
  fs::create_directories(root_ / "resources/themes/default/browser");
  std::ofstream(root_ / "resources/themes/default/browser/browser_form.xml") << R"(<Window size="640,420">
  <VBox bkcolor="bk_wnd">
    <Label name="caption" text="浏览器控件" height="40" font="system_bold_16" normaltextcolor="textdefaultcolor" margin="12,0,0,0"/>
    <CefControl name="browser" margin="10,0,10,10"/>
  </VBox>
</Window>)";
}

void BrowserFixture::TearDown() {
  if (!started_) return;
  for (ui::Window* w : ui::Window::GetAllWindows()) w->DestroyWindow();
  session_.Stop();
}

BrowserForm* BrowserFixture::OpenForm() {
  auto* form = ui::MakeWindow<BrowserForm>();
  if (!form->Create(nullptr, L"浏览器", {})) return nullptr;
  form->CenterWindow();
  form->ShowWindow();
  // The form is null when the skin has no "browser" control, or when the control's browser does
  // not appear before PumpUntil gives up.
  if (!form->browser() || !PumpUntil([form] { return form->browser()->GetBrowser() != nullptr; })) return nullptr;
  return form;
}

}  // namespace browser_test
