#include "client/browser/cef_form.h"

#include <json/reader.h>
#include <json/value.h>

#include <chrono>

#include "browser/cef_control_base.h"
#include "browser/cef_manager.h"
#include "browser/browser_control_factory.h"
#include "client/core/client_constants.h"
#include "kit/base/thread_manager.h"
#include "kit/ui/button.h"
#include "kit/ui/rich_edit.h"
#include "platform/web_origin.h"
#include "publib/common/utility/client_logger.h"
#include "publib/common/utility/utilcommonapi.h"

namespace {

constexpr char kSuccessReply[] = "{ \"message\": \"Success.\" }";
constexpr std::chrono::milliseconds kPopupDelay{100};
constexpr wchar_t kRefusedAddressText[] = L"只能打开以 http:// 或 https:// 开头的网址，网址中不能有用户名、反斜杠或空白字符";

std::string TrimSpaces(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The member as a string, or `fallback` when the text is no JSON object or the member
// is not a string.
std::string StringMember(const Json::Value& root, const char* name, const std::string& fallback) {
  if (!root.isObject()) return fallback;
  const Json::Value& value = root[name];
  return value.isString() ? value.asString() : fallback;
}

}  // namespace

CefForm* CefForm::Open(const std::string& url, const std::string& cookie_domain, const std::wstring& title,
                       ui::Window* owner) {
  auto* form = ui::MakeWindow<CefForm>(url, cookie_domain);
  ui::WindowStyle style;
  style.resizable = true;
  if (!form->Create(nullptr, kClassName, style)) {
    KLOG_ERROR("the browser window cannot be created");
    return nullptr;
  }
  form->CenterWindow();
  form->SetTitle(title);
  form->ShowModalFake(owner);
  return form;
}

std::unique_ptr<ui::Control> CefForm::CreateControl(const std::wstring& tag) {
  // The windowed control while the engine runs windowed (always, in this program).
  if (tag == L"CefControl") return ui_comp::CreateBrowserControl();
  return nullptr;
}

void CefForm::InitWindow() {
  GetRoot()->AttachBubbledEvent(ui::kEventClick,
                                ToWeakCallback([this](const ui::EventArgs& args) { return OnClick(args); }));

  cef_control_ = dynamic_cast<ui_comp::CefControlBase*>(FindControl(L"cef_control"));
  cef_control_dev_ = dynamic_cast<ui_comp::CefControlBase*>(FindControl(L"cef_control_dev"));
  btn_dev_tool_ = dynamic_cast<ui::Button*>(FindControl(L"btn_dev_tool"));
  edit_url_ = dynamic_cast<ui::RichEdit*>(FindControl(L"edit_url"));

  if (edit_url_) {
    edit_url_->AttachEvent(ui::kEventReturn, ToWeakCallback([this](const ui::EventArgs&) {
                             Navigate();
                             return true;
                           }));
    edit_url_->SetSelAllOnFocus(true);
    edit_url_->SetUTF8Text(url_);
  }

  if (cef_control_) {
    cef_control_->SetLoadEndCallback(ToWeakCallback([this](int http_status_code) { OnLoadEnd(http_status_code); }));
    cef_control_->SetPopupUrlCallback(ToWeakCallback([this](const std::wstring& url) { return OnPopupRequest(url); }));
    // While the page does not answer, a notice over it says so (a refresh ends it).
    cef_control_->SetResponsivenessCallback(ToWeakCallback([this](bool responsive) {
      if (ui::Control* notice = FindControl(L"page_unresponsive")) notice->SetVisible(!responsive);
    }));
  }

  // The registration and password pages must see no signed-in user.
  ui_comp::CefManager::GetInstance()->SetCookies({{L"kvr_wtk", L""}, {L"_uid", L""}},
                                                 util::fromUtf8(cookie_domain_));

  if (cef_control_) cef_control_->LoadURL(url_);
  if (cef_control_dev_) cef_control_dev_->SetVisible(false);
}

bool CefForm::OnClick(const ui::EventArgs& args) {
  if (!args.pSender || !cef_control_) return true;
  const std::wstring& name = args.pSender->GetName();
  if (name == L"btn_dev_tool") {
    if (cef_control_->IsDevToolsOpen()) {
      cef_control_->CloseDevTools();
    } else {
      cef_control_->OpenDevTools(cef_control_dev_);
    }
  } else if (name == L"btn_back") {
    cef_control_->GoBack();
  } else if (name == L"btn_forward") {
    cef_control_->GoForward();
  } else if (name == L"btn_refresh") {
    cef_control_->Reload();
  } else if (name == L"btn_navigate") {
    Navigate();
  }
  return true;
}

void CefForm::Navigate() {
  if (!edit_url_ || !cef_control_) return;
  const std::string address = TrimSpaces(edit_url_->GetUTF8Text());
  if (address.empty()) return;
  // Only web pages load from the box: a "javascript:" address would run inside the shown
  // page with its rights (its native functions included), and "file:" or "data:" ones
  // would show local files or made-up pages under this window's trust; an address that
  // parsers read differently (user information, a backslash, a tab inside) is refused as
  // well. The text stays in the box. Not logged: a typed address may carry a token.
  if (!platform::WebOriginOf(address)) {
    KLOG_WARN("the address box holds no http or https address; nothing loaded");
    ui_comp::ShowMsgBox(this, nullptr, kRefusedAddressText, false, L"提示", false, L"STRING_OK", true, L"", false);
    return;
  }
  cef_control_->LoadURL(address);
  cef_control_->SetFocus();
}

bool CefForm::OnPopupRequest(const std::wstring& url) {
  nbase::ThreadManager::PostDelayedTask(
      kThreadUI, ToWeakCallback([this, target = util::toUtf8(url)] { OpenPopupWindow(target); }), kPopupDelay);
  return false;
}

void CefForm::OnLoadEnd(int) {
  CefRefPtr<CefBrowser> browser = cef_control_ ? cef_control_->GetBrowser() : nullptr;
  if (!browser) return;
  if (ui::Control* back = FindControl(L"btn_back")) back->SetEnabled(browser->CanGoBack());
  if (ui::Control* forward = FindControl(L"btn_forward")) forward->SetEnabled(browser->CanGoForward());

  // Later load ends register again; the bridge keeps the first registrations.
  cef_control_->RegisterCppFunction(L"onLogin", ToWeakCallback([this](const std::string&, ui_comp::ReplyCallback reply) {
                                      reply(false, kSuccessReply);
                                      Close();
                                    }));
  cef_control_->RegisterCppFunction(L"showMsgBox",
                                    ToWeakCallback([this](const std::string& params, ui_comp::ReplyCallback reply) {
                                      ShowPageMessageBox(params, nullptr);
                                      reply(false, kSuccessReply);
                                    }));
  cef_control_->RegisterCppFunction(
      L"showMsgBoxModal", ToWeakCallback([this](const std::string& params, ui_comp::ReplyCallback reply) {
        ShowPageMessageBox(params, [reply](ui_comp::MsgBoxRet) { reply(false, kSuccessReply); });
      }));
}

void CefForm::ShowPageMessageBox(const std::string& params, ui_comp::MsgboxCallback closed) {
  Json::Value root;
  Json::Features features = Json::Features::strictMode();
  Json::Reader reader(features);
  if (!reader.parse(params, root, false)) root = Json::Value();
  const std::wstring title = util::fromUtf8(StringMember(root, "title", "提示"));
  const std::wstring content = util::fromUtf8(StringMember(root, "content", "未知错误"));
  ui_comp::ShowMsgBox(this, std::move(closed), content, false, title, false, L"STRING_OK", true, L"", false);
}

void CefForm::OpenPopupWindow(const std::string& url) { Open(url, cookie_domain_, L"Kelvora", this); }
