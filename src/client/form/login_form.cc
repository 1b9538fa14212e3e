#include "client/form/login_form.h"

#include "client/core/client_constants.h"
#include "client/core/client_settings.h"
#include "client/logic/api_manager.h"
#include "client/shell/browser_module_loader.h"
#include "kit/ui/box.h"
#include "kit/ui/button.h"
#include "kit/ui/keyboard.h"
#include "kit/ui/label.h"
#include "kit/ui/option.h"
#include "kit/ui/rich_edit.h"
#include "kit/ui_comp/msg_box.h"
#include "publib/common/utility/utilcommonapi.h"


namespace {

template <typename T>
T* Find(ui::Window& window, const wchar_t* name) {
  return dynamic_cast<T*>(window.FindControl(name));
}

void MarkTabHeader(ui::Button* header, ui::Control* mark, bool selected) {
  if (header) {
    header->SetHotAlpha(selected ? 255 : 0);
    header->SetState(selected ? ui::ControlState::kHot : ui::ControlState::kNormal);
    header->SetStateTextColor(ui::ControlState::kNormal, selected ? L"text_sms_hot_color" : L"textdefaultcolor");
  }
  if (mark) mark->SetVisible(selected);
}

// The main window lives in the browser side, loaded on this first need if the
// cookies have not loaded it already.
void OpenBrowserSideMainWindow(const std::string& web_base_url) {
  if (BrowserModule* browser = GetBrowserModule()) browser->OpenMainWindow(web_base_url);
}

}  // namespace

LoginForm::LoginForm()
    : LoginForm(ClientSettings::GetInstance(), ApiManager::GetInstance(), kSmsCountdownStep,
                OpenBrowserSideMainWindow) {}

LoginForm::LoginForm(ClientSettings& settings, ApiManager& api, std::chrono::milliseconds sms_countdown_step,
                     MainWindowOpener open_main_window)
    : settings_(settings),
      api_(api),
      sms_countdown_step_(sms_countdown_step),
      open_main_window_(std::move(open_main_window)) {}

std::unique_ptr<ui::Control> LoginForm::CreateControl(const std::wstring& tag) {
  if (tag == L"CustomTabBox") return std::make_unique<ui::TabBox>();
  return nullptr;
}

void LoginForm::InitWindow() {
  GetRoot()->AttachBubbledEvent(ui::kEventClick,
                                ToWeakCallback([this](const ui::EventArgs& args) { return OnClick(args); }));

  passwd_ = Find<ui::RichEdit>(*this, L"passwd");
  ed_phone_ = Find<ui::RichEdit>(*this, L"ed_phone");
  ed_sms_ = Find<ui::RichEdit>(*this, L"ed_sms");
  isRememberPWD_ = Find<ui::CheckBox>(*this, L"isRememberPWD");
  autoLogon_ = Find<ui::CheckBox>(*this, L"autoLogon");
  btn_tab_pwd_ = Find<ui::Button>(*this, L"btn_tab_pwd");
  btn_tab_pwd_sel_ = FindControl(L"btn_tab_pwd_sel");
  btn_tab_sms_ = Find<ui::Button>(*this, L"btn_tab_sms");
  btn_tab_sms_sel_ = FindControl(L"btn_tab_sms_sel");
  btn_get_sms_ = Find<ui::Button>(*this, L"btn_get_sms");
  lab_get_sms_ = Find<ui::Label>(*this, L"lab_get_sms");
  tab_main_ = Find<ui::TabBox>(*this, L"tab_main");
  logonbtn_ = Find<ui::Button>(*this, L"logonbtn");
  if (ui::Control* box_env = FindControl(L"box_env")) box_env->SetVisible(false);

  const std::string user_name = settings_.UserName();
  const bool has_remembered_password = !settings_.Password().empty();
  if (!user_name.empty() && ed_phone_) ed_phone_->SetUTF8Text(user_name);
  if (has_remembered_password && passwd_) passwd_->SetUTF8Text(kPasswordMask);

  SelectLoginTab(0);
  if (isRememberPWD_) isRememberPWD_->Selected(settings_.IsRememberPWD(), false);
  if (autoLogon_) autoLogon_->Selected(settings_.AutoLogin(), false);
  SetTitle(L"登录");
  // The keyboard starts in the first field still to be filled.
  ui::RichEdit* first_field = user_name.empty() ? ed_phone_ : passwd_;
  if (first_field) first_field->SetFocus();

  if (settings_.AutoLogin()) {
    if (!user_name.empty() && has_remembered_password) {
      PasswordLogin();
    } else {
      settings_.SetAutoLogin(false);
      settings_.Save();
    }
  }
}

ui::LRESULT LoginForm::HandleMessage(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
  if (msg == kActivateMessage) {
    ShowWindow(true, true);
    return 1;
  }
  // Enter anywhere in the window logs in, on either page, as the login button does, also
  // on a check box (Space ticks it); on another button or link that the keyboard reached
  // (Tab), Enter presses that.
  ui::Control* focused = GetFocusControl();
  const bool on_other_control = focused && focused != logonbtn_ && focused->IsClickable() &&
                                !dynamic_cast<ui::CheckBox*>(focused);
  if (msg == ui::WM_KEYDOWN && wparam == ui::VK_RETURN && !on_other_control && logonbtn_ &&
      logonbtn_->IsEffectivelyEnabled()) {
    logonbtn_->Activate();
    return 0;
  }
  return WindowImplBase::HandleMessage(msg, wparam, lparam);
}

ui::LRESULT LoginForm::OnClose(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam, bool& handled) {
  // Every road out of the window (its close button, the window manager, a click that
  // closes it, a login) comes here; before a login the client ends with it.
  StopSmsCountdown();
  if (quit_on_close_) {
    QuitClientWhenBrowsersClosed(0);
  } else if (ui::Window* owner = GetOwner()) {
    owner->EnableWindow(true);
    owner->SetFocus();
  }
  return 0;
}

bool LoginForm::OnClick(const ui::EventArgs& args) {
  if (!args.pSender) return true;
  const std::wstring& name = args.pSender->GetName();
  if (name == L"logonbtn") {
    if (CheckInput()) {
      if (logonbtn_) logonbtn_->SetEnabled(false);
      DoLogin();
    }
  } else if (name == L"change_passwd") {
    Close(1);
  } else if (name == L"btn_tab_sms") {
    if (tab_main_) tab_main_->SelectItem(1);
    SelectLoginTab(1);
  } else if (name == L"btn_tab_pwd") {
    if (tab_main_) tab_main_->SelectItem(0);
    SelectLoginTab(0);
  } else if (name == L"btn_get_sms") {
    RequestSmsCode();
  } else if (name == L"free_register") {
    OpenCefForm(settings_.WebBaseUrl() + settings_.RegisterUri(), L"免费注册");
  } else if (name == L"forget_passwd") {
    OpenCefForm(settings_.WebBaseUrl() + settings_.ResetPwdUri(), L"忘记密码");
  }
  return true;
}

void LoginForm::SelectLoginTab(int page) {
  MarkTabHeader(btn_tab_pwd_, btn_tab_pwd_sel_, page == 0);
  MarkTabHeader(btn_tab_sms_, btn_tab_sms_sel_, page == 1);
}

void LoginForm::OpenCefForm(const std::string& url, const std::wstring& title) {
  // The browser side is loaded (and its engine started) on this first need.
  if (BrowserModule* browser = GetBrowserModule()) {
    browser->OpenBrowserWindow(url, settings_.BaseDomain(), title, this);
  }
}

void LoginForm::ShowMessage(const std::wstring& text, ui::Control* field_at_fault) {
  // The kit gives the focus control the keyboard back once the box is closed.
  if (field_at_fault) field_at_fault->SetFocus();
  ui_comp::ShowMsgBox(this, nullptr, text, false, L"提示", false, L"STRING_OK", true, L"", false);
}
