// The login window's sign-in: input checks, password and SMS login, the SMS code
// request with its countdown thread, and the hand-over after a successful login.
#include <string>
#include <thread>

#include "client/core/client_constants.h"
#include "client/core/client_settings.h"
#include "client/form/login_form.h"
#include "client/form/password_digest.h"
#include "client/logic/api_manager.h"
#include "client/logic/user_api.h"
#include "client/shell/browser_module_loader.h"
#include "kit/base/thread_manager.h"
#include "kit/ui/box.h"
#include "kit/ui/button.h"
#include "kit/ui/label.h"
#include "kit/ui/option.h"
#include "kit/ui/rich_edit.h"
#include "publib/common/utility/client_logger.h"
#include "publib/common/utility/utilcommonapi.h"

namespace {

constexpr std::chrono::milliseconds kUiTaskDelay{100};
// 59 seconds in countdown steps; the label shows the steps left divided by five.
constexpr int kSmsCountdownSteps = 295;
constexpr int kStepsPerSecond = 5;

// One optional leading "+" or "-", then decimal digits only, at least one.
bool IsDecimalInteger(const std::string& text) {
  size_t start = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
  if (start == text.size()) return false;
  return text.find_first_not_of("0123456789", start) == std::string::npos;
}

std::string TextOf(const ui::RichEdit* edit) { return edit ? edit->GetUTF8Text() : std::string(); }

}  // namespace

bool LoginForm::CheckMobileNumber() {
  const std::string phone = TextOf(ed_phone_);
  if (phone.empty()) {
    ShowMessage(L"请输入手机号", ed_phone_);
    return false;
  }
  if (phone.size() != 11 || phone[0] == '0' || !IsDecimalInteger(phone)) {
    ShowMessage(L"手机号格式错误，请重新输入", ed_phone_);
    return false;
  }
  return true;
}

bool LoginForm::IsSmsPageSelected() const { return tab_main_ && tab_main_->GetCurSel() == 1; }

bool LoginForm::CheckInput() {
  if (!CheckMobileNumber()) return false;
  if (IsSmsPageSelected()) {
    const std::string code = TextOf(ed_sms_);
    if (code.empty()) {
      ShowMessage(L"请输入验证码", ed_sms_);
      return false;
    }
    if (!IsDecimalInteger(code)) {
      ShowMessage(L"验证码格式错误，请重新输入", ed_sms_);
      return false;
    }
  } else if (TextOf(passwd_).empty()) {
    ShowMessage(L"请输入密码", passwd_);
    return false;
  }
  return true;
}

void LoginForm::DoLogin() {
  if (IsSmsPageSelected()) {
    SmsLogin();
  } else {
    PasswordLogin();
  }
}

void LoginForm::SmsLogin() {
  const std::string phone = TextOf(ed_phone_);
  const std::string code = TextOf(ed_sms_);
  if (logonbtn_) logonbtn_->SetEnabled(false);
  ApiResult result;
  if (UserApi(api_).dynamicPasswordRegisterOrLogin4Wap(phone, code, result)) {
    OnLoginSuccess();
    return;
  }
  KLOG_WARN("SMS login failed, code {}", result.code);
  if (logonbtn_) logonbtn_->SetEnabled(true);
  ShowMessage(result.msg, ed_sms_);
}

void LoginForm::PasswordLogin() {
  const std::string phone = TextOf(ed_phone_);
  const std::string password = TextOf(passwd_);
  const std::string digest = password == kPasswordMask ? settings_.Password() : PasswordDigest(password);
  if (logonbtn_) logonbtn_->SetEnabled(false);
  // After the current event, so the disabled button is drawn before the request blocks.
  nbase::ThreadManager::PostTask(kThreadUI, ToWeakCallback([this, phone, digest] { PasswordLoginTask(phone, digest); }));
}

void LoginForm::PasswordLoginTask(const std::string& phone, const std::string& digest) {
  ApiResult result;
  if (!UserApi(api_).wapLogin(phone, digest, result)) {
    KLOG_WARN("password login failed, code {}", result.code);
    if (logonbtn_) logonbtn_->SetEnabled(true);
    // "用户名或密码错误" and the like: the password is what the user types again.
    ShowMessage(result.msg, passwd_);
    return;
  }
  const bool remember = isRememberPWD_ && isRememberPWD_->IsSelected();
  settings_.SetUserName(phone);
  settings_.SetRememberPWD(remember);
  settings_.SetAutoLogin(autoLogon_ && autoLogon_->IsSelected());
  settings_.SetPassword(remember ? digest : std::string());
  if (!settings_.Save()) KLOG_WARN("the login settings could not be saved");
  OnLoginSuccess();
}

void LoginForm::OnLoginSuccess() {
  KLOG_INFO("login succeeded, user id {}", api_.userId());
  StopSmsCountdown();
  quit_on_close_ = false;
  Close(1);
  SetLoginCookies();
  // Not bound to this window: it is gone by the time the main window opens, with the
  // next round of the UI loop (no pause: the user waits for it).
  nbase::ThreadManager::PostTask(kThreadUI,
                                 [open = open_main_window_, url = settings_.WebBaseUrl()] { if (open) open(url); });
}

void LoginForm::SetLoginCookies() {
  BrowserModule* browser = GetBrowserModule();  // loaded on this first need
  if (!browser) return;
  browser->SetCookies(
      {{L"kvr_wtk", util::fromUtf8(api_.token())}, {L"_uid", std::to_wstring(api_.userId())}},
      util::fromUtf8(settings_.BaseDomain()));
}

void LoginForm::RequestSmsCode() {
  if (!CheckMobileNumber()) return;
  nbase::ThreadManager::PostTask(kThreadUI, ToWeakCallback([this] { RequestSmsCodeTask(); }));
  if (btn_get_sms_) btn_get_sms_->SetVisible(false);
  SetCountdownText(kSmsCountdownSteps / kStepsPerSecond);
  // The code is what the user types next; the button that had the keyboard is gone. The
  // box that says the code was sent gives the keyboard back here when it closes.
  if (ed_sms_) ed_sms_->SetFocus();

  StopSmsCountdown();
  sms_countdown_running_ = std::make_shared<std::atomic<bool>>(true);
  // The thread reaches the window only by its id, through tasks on the UI thread.
  std::thread(&LoginForm::SmsCountdown, GetId(), sms_countdown_step_, sms_countdown_running_).detach();
}

void LoginForm::StopSmsCountdown() {
  if (sms_countdown_running_) *sms_countdown_running_ = false;
}

void LoginForm::RequestSmsCodeTask() {
  ApiResult result;
  const bool sent = UserApi(api_).requestSmsPassword(TextOf(ed_phone_), result);
  if (!sent) KLOG_WARN("SMS code request failed, code {}", result.code);
  const std::wstring text = sent ? std::wstring(L"验证码已发送!") : result.msg;
  nbase::ThreadManager::PostDelayedTask(kThreadUI, ToWeakCallback([this, text] { ShowMessage(text); }), kUiTaskDelay);
}

void LoginForm::SmsCountdown(ui::Window::Id window, std::chrono::milliseconds step,
                             std::shared_ptr<const std::atomic<bool>> running) {
  auto post_to_form = [window](void (LoginForm::*action)(int), int value) {
    nbase::ThreadManager::PostDelayedTask(
        kThreadUI,
        [window, action, value] {
          if (auto* form = dynamic_cast<LoginForm*>(ui::Window::FromId(window))) (form->*action)(value);
        },
        kUiTaskDelay);
  };
  int counter = kSmsCountdownSteps;
  while (*running && counter > 0) {
    std::this_thread::sleep_for(step);
    --counter;
    if (counter % kStepsPerSecond == 0) post_to_form(&LoginForm::SetCountdownText, counter / kStepsPerSecond);
  }
  if (*running) post_to_form(&LoginForm::ShowSmsButton, 0);
}

void LoginForm::SetCountdownText(int seconds) {
  if (!lab_get_sms_) return;
  lab_get_sms_->SetText(std::to_wstring(seconds) + L"S后重新获取");
  lab_get_sms_->SetVisible(true);
}

void LoginForm::ShowSmsButton(int) {
  if (btn_get_sms_) btn_get_sms_->SetVisible(true);
  if (lab_get_sms_) lab_get_sms_->SetVisible(false);
}
