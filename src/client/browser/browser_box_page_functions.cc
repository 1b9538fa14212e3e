// The native page functions of a tab: what the web application may ask of the client.
#include "client/browser/browser_box.h"
#include "client/browser/page_params.h"
#include "client/browser/tab_host.h"
#include "client/core/client_settings.h"
#include "kit/base/string_util.h"
#include "kit/ui/window.h"
#include "kit/ui_comp/msg_box.h"
#include "publib/common/utility/client_logger.h"

void BrowserBox::Logout() { host_.OnPageLogout(true); }

BrowserBox::PageFunctions BrowserBox::MakePageFunctions() {
  using Member = void (BrowserBox::*)(const std::string&, ui_comp::ReplyCallback);
  const std::pair<const wchar_t*, Member> table[] = {
      {L"onLoginTimeout", &BrowserBox::OnLoginTimeout},
      {L"onLogout", &BrowserBox::OnLogout},
      {L"onLogin", &BrowserBox::OnLogin},
      {L"showMsgBox", &BrowserBox::OnShowMsgBox},
      {L"showMsgBoxModal", &BrowserBox::OnShowMsgBoxModal},
      {L"onBackHome", &BrowserBox::OnBackHome},
      {L"onSettingsUpdate", &BrowserBox::OnSettingsUpdate},
      {L"onMsgStatusUpdate", &BrowserBox::OnMsgStatusUpdate},
  };
  PageFunctions functions;
  for (const auto& [name, member] : table) {
    functions.emplace_back(name, ToWeakCallback([this, member = member](const std::string& params,
                                                                        ui_comp::ReplyCallback callback) {
      (this->*member)(params, std::move(callback));
    }));
  }
  return functions;
}

void BrowserBox::RegisterPageFunctions() {
  if (!cef_control_) return;
  // The bridge keeps the first registration of a name per browser; later loads' repeats
  // are refused and the first ones, bound to this same box, stay in force.
  for (auto& [name, function] : MakePageFunctions()) cef_control_->RegisterCppFunction(name, std::move(function));
}

void BrowserBox::ShowPageMessageBox(const std::string& params, std::function<void()> on_closed) {
  const page_params::MessageBoxTexts texts = page_params::ReadMessageBoxTexts(params);
  ui_comp::ShowMsgBox(host_.MessageBoxOwner(),
                      [on_closed = std::move(on_closed)](ui_comp::MsgBoxRet) {
                        if (on_closed) on_closed();
                      },
                      texts.content, false, texts.title, false, L"STRING_OK", true);
}

void BrowserBox::OnLoginTimeout(const std::string& params, ui_comp::ReplyCallback callback) {
  callback(false, page_params::kSuccessReply);
  bool empty_message = false;
  const std::wstring content = page_params::ReadLoginTimeoutMessage(params, &empty_message);
  if (empty_message) KLOG_WARN("message is empty");
  // The sign-in ends when the box closes, also when this tab has been closed meanwhile:
  // the host is the window that holds the tabs, which lives until the client leaves.
  TabHost* host = &host_;
  ui::Window* window = GetWindow();
  std::weak_ptr<nbase::WeakFlag> window_alive = window ? window->GetWeakFlag() : std::weak_ptr<nbase::WeakFlag>();
  ui_comp::ShowMsgBox(host_.MessageBoxOwner(), [host, window_alive](ui_comp::MsgBoxRet) {
    if (!window_alive.expired()) host->OnPageLogout(true);
  }, content, false, L"提示", false, L"STRING_OK", true);
}

void BrowserBox::OnLogout(const std::string&, ui_comp::ReplyCallback callback) {
  callback(false, page_params::kSuccessReply);
  Logout();
}

void BrowserBox::OnLogin(const std::string& params, ui_comp::ReplyCallback callback) {
  OnLogout(params, std::move(callback));
}

void BrowserBox::OnShowMsgBox(const std::string& params, ui_comp::ReplyCallback callback) {
  ShowPageMessageBox(params, nullptr);
  callback(false, page_params::kSuccessReply);
}

void BrowserBox::OnShowMsgBoxModal(const std::string& params, ui_comp::ReplyCallback callback) {
  // A tab closed while the box is open drops the answer.
  ShowPageMessageBox(params, ToWeakCallback([callback = std::move(callback)] {
    callback(false, page_params::kSuccessReply);
  }));
}

void BrowserBox::OnBackHome(const std::string&, ui_comp::ReplyCallback) {
  // The page's callback is never answered: the page is replaced anyway.
  if (cef_control_) cef_control_->LoadURL(nbase::UTF8ToUTF16(ClientSettings::GetInstance().WebBaseUrl()));
}

void BrowserBox::OnSettingsUpdate(const std::string& params, ui_comp::ReplyCallback callback) {
  callback(false, page_params::kSuccessReply);
  page_params::ApplySettingUpdate(params, ClientSettings::GetInstance());
}

void BrowserBox::OnMsgStatusUpdate(const std::string& params, ui_comp::ReplyCallback callback) {
  callback(false, page_params::kSuccessReply);
  host_.OnPageMsgStatusUpdate(params);
}
