#pragma once

#include <memory>
#include <string>

#include "kit/ui/window_impl_base.h"

namespace ui {
class Button;
class CheckBox;
class Control;
class Label;
class RichEdit;
class TabBox;
}  // namespace ui

// The client's first window: sign-in with a mobile number and a password or an SMS
// code. Closing it before a login ends the client (quit-on-close). A second client's
// kActivateMessage brings it to the front. UI thread only.
class LoginForm : public ui::WindowImplBase {
 public:
  static constexpr wchar_t kClassName[] = L"LoginForm";

  std::wstring GetSkinFolder() override { return L"multi_browser"; }
  std::wstring GetSkinFile() override { return L"login_form.xml"; }
  std::wstring GetWindowClassName() const override { return kClassName; }
  std::unique_ptr<ui::Control> CreateControl(const std::wstring& tag) override;

  void InitWindow() override;
  ui::LRESULT HandleMessage(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) override;
  ui::LRESULT OnClose(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam, bool& handled) override;

  void SetQuitOnClose(bool quit_on_close) { quit_on_close_ = quit_on_close; }
  bool QuitOnClose() const { return quit_on_close_; }

  // Page 0: password login; page 1: SMS login.
  void SelectLoginTab(int page);

 private:
  bool OnClick(const ui::EventArgs& args);

  ui::RichEdit* passwd_ = nullptr;
  ui::RichEdit* ed_phone_ = nullptr;
  ui::RichEdit* ed_sms_ = nullptr;
  ui::CheckBox* isRememberPWD_ = nullptr;
  ui::CheckBox* autoLogon_ = nullptr;
  ui::Button* btn_tab_pwd_ = nullptr;
  ui::Control* btn_tab_pwd_sel_ = nullptr;
  ui::Button* btn_tab_sms_ = nullptr;
  ui::Control* btn_tab_sms_sel_ = nullptr;
  ui::Button* btn_get_sms_ = nullptr;
  ui::Label* lab_get_sms_ = nullptr;
  ui::TabBox* tab_main_ = nullptr;
  ui::Button* logonbtn_ = nullptr;

  bool quit_on_close_ = false;
};
