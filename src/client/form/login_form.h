#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "kit/ui/window_impl_base.h"

class ApiManager;
class ClientSettings;

namespace ui {
class Button;
class CheckBox;
class Control;
class Label;
class RichEdit;
class TabBox;
}  // namespace ui

// Shown in the password box in place of a remembered password.
inline constexpr char kPasswordMask[] = "********";

// The client's first window: sign-in with a mobile number and a password or an SMS
// code. Closing it before a login ends the client (quit-on-close); a successful login
// hands the user over to the main window. A second client's kActivateMessage brings it
// to the front. UI thread only, apart from the SMS countdown thread.
class LoginForm : public ui::WindowImplBase {
 public:
  static constexpr wchar_t kClassName[] = L"LoginForm";
  // One countdown step; five steps make the second the label shows.
  static constexpr std::chrono::milliseconds kSmsCountdownStep{200};

  // Opens the main window after a login, on the UI thread, with the web application's
  // address.
  using MainWindowOpener = std::function<void(const std::string& web_base_url)>;

  // The process's settings and web-API state.
  LoginForm();
  // Tests give their own settings, web API, a shorter countdown step and opener.
  LoginForm(ClientSettings& settings, ApiManager& api, std::chrono::milliseconds sms_countdown_step,
            MainWindowOpener open_main_window);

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
  // Whether the countdown after an SMS code request still goes on.
  bool IsSmsCountdownRunning() const { return sms_countdown_running_ && *sms_countdown_running_; }

 private:
  bool OnClick(const ui::EventArgs& args);

  // Input checks; each failure shows its message and answers false.
  bool CheckInput();
  bool CheckMobileNumber();
  bool IsSmsPageSelected() const;

  void DoLogin();
  void SmsLogin();
  void PasswordLogin();
  void PasswordLoginTask(const std::string& phone, const std::string& digest);
  void OnLoginSuccess();
  void SetLoginCookies();

  void RequestSmsCode();
  void RequestSmsCodeTask();
  // The countdown thread's body; it reaches the window only through tasks by id, and
  // goes on while `running` holds.
  static void SmsCountdown(ui::Window::Id window, std::chrono::milliseconds step,
                           std::shared_ptr<const std::atomic<bool>> running);
  // Ends the countdown thread (at its next step); UI thread.
  void StopSmsCountdown();
  void SetCountdownText(int seconds);
  void ShowSmsButton(int unused);

  void OpenCefForm(const std::string& url, const std::wstring& title);
  // `field_at_fault` (may be null) has the keyboard when the box has been answered.
  void ShowMessage(const std::wstring& text, ui::Control* field_at_fault = nullptr);

  ClientSettings& settings_;
  ApiManager& api_;
  const std::chrono::milliseconds sms_countdown_step_;
  const MainWindowOpener open_main_window_;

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
  // Set and cleared on the UI thread, read by the countdown thread, which holds it too:
  // the window may go first. A new countdown gets a flag of its own.
  std::shared_ptr<std::atomic<bool>> sms_countdown_running_;
};
