#pragma once

#include <memory>
#include <string>

#include "browser/cef_js_bridge.h"
#include "kit/ui_comp/msg_box.h"
#include "kit/ui_comp/shadow_wnd_base.h"

namespace ui {
class Button;
class RichEdit;
}  // namespace ui

namespace ui_comp {
class CefControlBase;
}  // namespace ui_comp

// A small browser window of its own (registration and password-reset pages, and the
// new windows their pages ask for): address box, history and developer-tools buttons,
// and the page functions "onLogin", "showMsgBox" and "showMsgBoxModal". It clears the
// client's login cookies before its page loads. While it is open, the window that
// opened it is disabled. UI thread only, except where noted.
class CefForm : public ui_comp::ShadowWndBase {
 public:
  static constexpr wchar_t kClassName[] = L"CEF_Control_Example";

  // `cookie_domain`: where the login cookies are cleared (the settings' BaseDomain).
  CefForm(std::string url, std::string cookie_domain)
      : url_(std::move(url)), cookie_domain_(std::move(cookie_domain)) {}

  // Creates a window for `url` and opens it over `owner` (may be null): centred, with
  // `title` as its taskbar title, `owner` disabled until this window closes and then
  // enabled and focused again. Null when the window cannot be built.
  static CefForm* Open(const std::string& url, const std::string& cookie_domain, const std::wstring& title,
                       ui::Window* owner);

  std::wstring GetWindowClassName() const override { return kClassName; }
  void InitWindow() override;
  std::unique_ptr<ui::Control> CreateControl(const std::wstring& tag) override;
  std::wstring GetSkinFolder() override { return L"cef"; }
  std::wstring GetSkinFile() override { return L"cef.xml"; }
  // A web window, not a dialog: Esc belongs to its page and its address box.
  bool ClosesOnEscape() const override { return false; }

  ui_comp::CefControlBase* browser() const { return cef_control_; }

 private:
  bool OnClick(const ui::EventArgs& args);
  void Navigate();
  void OnLoadEnd(int http_status_code);
  void ShowPageMessageBox(const std::string& params, ui_comp::MsgboxCallback closed);
  // Asked inside the engine's call: opens the address in a window of its own a moment
  // later and keeps the current page.
  bool OnPopupRequest(const std::wstring& url);
  void OpenPopupWindow(const std::string& url);

  ui_comp::CefControlBase* cef_control_ = nullptr;
  ui_comp::CefControlBase* cef_control_dev_ = nullptr;
  ui::Button* btn_dev_tool_ = nullptr;
  ui::RichEdit* edit_url_ = nullptr;
  const std::string url_;
  const std::string cookie_domain_;
};
