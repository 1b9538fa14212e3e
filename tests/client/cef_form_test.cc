// The stand-alone browser window as the real GTK program shows it (X display needed):
// opened from the login window, with the engine, the web-process extension and pages
// served on loopback.

#include "client/browser/cef_form.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "browser/cef_control_base.h"
#include "browser/cef_manager.h"
#include "support/loopback_http_server.h"
#include "client/core/client_constants.h"
#include "client/core/client_settings.h"
#include "client/form/login_form.h"
#include "client/logic/api_manager.h"
#include "kit/ui/label.h"
#include "kit/ui/rich_edit.h"
#include "publib/common/utility/utilcommonapi.h"
#include "support/kit_engine.h"
#include "support/pump.h"
#include "support/temp_directory.h"
#include "support/tier.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test_support::PumpUntil;

// Calls `name` with `params` once the window has registered its functions (they appear
// at the end of the load), then runs `then` with the answer.
std::string CallingScript(const std::string& name, const std::string& params, const std::string& then) {
  return "<script>function call_" + name + "() {"
         "  CefWebInstance.call('" + name + "', " + params + ", function (error, result) {"
         "    if (error && result && result.message === 'Function does not exist.') {"
         "      setTimeout(call_" + name + ", 100); return; }"
         "    " + then + " }); }"
         "window.addEventListener('load', function () { setTimeout(call_" + name + ", 100); });</script>";
}

class CefFormTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    std::ofstream(dir_.File("config.ini")) << "[Server]\nProtocol=http\nBaseDomain=127.0.0.1:" << server_.port()
                                           << "\nBaseApiUri=127.0.0.1:1/web.api\n";
    settings_ = std::make_unique<ClientSettings>(dir_.File("config.ini"), platform::DataProtector(dir_.File("key")));
    ASSERT_TRUE(session_.Start(kThreadUI));
    ui_comp::CefManager::GetInstance()->SetWebAppOrigin(server_.Url("/"));

    login_ = ui::MakeWindow<LoginForm>(*settings_, api_, LoginForm::kSmsCountdownStep, [](const std::string&) {});
    ASSERT_TRUE(login_->Create(nullptr, L"LoginForm", {}));
    login_->CenterWindow();
    login_->ShowWindow(true, true);
  }

  void TearDown() override {
    for (ui::Window* w : ui::Window::GetAllWindows()) w->DestroyWindow();
    session_.Stop();
  }

  // The browser windows from bottom to top.
  std::vector<CefForm*> Forms() const {
    std::vector<CefForm*> forms;
    for (ui::Window* w : ui::Window::GetAllWindows()) {
      if (auto* form = dynamic_cast<CefForm*>(w)) forms.push_back(form);
    }
    return forms;
  }
  ui::Window* MessageBox() const { return ui::Window::FindWindowByClass(L"MsgBox"); }

  test_support::EngineSession session_;
  test_support::TempDirectory dir_;
  test_support::LoopbackHttpServer server_;
  std::unique_ptr<ClientSettings> settings_;
  ApiManager api_{ApiEndpoint{}};
  LoginForm* login_ = nullptr;
};

// The reset page: opened without the login cookies, a modal box answers only once closed,
// "onLogin" closes the window and the login window is usable again.
KELVORA_TEST_TIER(CefFormTest, kX);

TEST_F(CefFormTest, ResetPageSeesNoLoginAndClosesByOnLogin) {
  server_.AddPage("/resetPassword",
                  "<html><head><meta charset='utf-8'><title>reset</title></head><body>" +
                      CallingScript("showMsgBoxModal", "{title: 5}",
                                    "document.title = 'answered'; CefWebInstance.call('onLogin', {}, function () {});") +
                      "</body></html>");
  ui_comp::CefManager::GetInstance()->SetCookies({{L"kvr_wtk", L"token-1"}, {L"_uid", L"10001"}},
                                                 util::fromUtf8(settings_->BaseDomain()));

  ASSERT_TRUE(login_->FindControl(L"forget_passwd")->Activate());
  ASSERT_EQ(Forms().size(), 1u);
  CefForm* form = Forms()[0];
  EXPECT_EQ(form->GetTitle(), L"忘记密码");
  EXPECT_FALSE(login_->IsWindowEnabled());
  std::wstring page_title;
  form->browser()->SetTitleChangeCallback([&page_title](const std::wstring& t) { page_title = t; });

  ASSERT_TRUE(PumpUntil([this] { return MessageBox() != nullptr; }));
  ui::Window* box = MessageBox();
  EXPECT_EQ(dynamic_cast<ui::Label*>(box->FindControl(L"title"))->GetText(), L"提示");
  EXPECT_EQ(dynamic_cast<ui::Label*>(box->FindControl(L"content"))->GetText(), L"未知错误");
  EXPECT_FALSE(PumpUntil([&] { return page_title == L"answered"; }, 300ms))
      << "the page is answered only when the box closes";
  ASSERT_TRUE(box->FindControl(L"btn_yes")->Activate());

  ASSERT_TRUE(PumpUntil([this] { return Forms().empty(); }));
  EXPECT_TRUE(login_->IsWindowEnabled());
  bool page_requested = false;
  for (const auto& request : server_.Requests()) {
    if (request.path != "/resetPassword") continue;
    page_requested = true;
    EXPECT_EQ(request.cookie.find("token-1"), std::string::npos) << request.cookie;
    EXPECT_EQ(request.cookie.find("10001"), std::string::npos) << request.cookie;
  }
  EXPECT_TRUE(page_requested);
}

// A page's new window opens 100 ms later as a second window over the first, which keeps
// its page and stays disabled until the second closes.
TEST_F(CefFormTest, PopupOpensASecondWindowOverTheFirst) {
  server_.AddPage("/register",
                  "<html><head><title>register</title></head><body>"
                  "<script>window.addEventListener('load', function () { window.open('/target'); });</script>"
                  "</body></html>");
  server_.AddPage("/target", "<html><head><title>target</title></head><body>target</body></html>");

  ASSERT_TRUE(login_->FindControl(L"free_register")->Activate());
  ASSERT_EQ(Forms().size(), 1u);
  CefForm* first = Forms()[0];
  EXPECT_EQ(first->GetTitle(), L"免费注册");

  ASSERT_TRUE(PumpUntil([this] { return Forms().size() == 2; }));
  CefForm* second = Forms()[1];
  EXPECT_EQ(second->GetTitle(), L"Kelvora");
  EXPECT_EQ(dynamic_cast<ui::RichEdit*>(second->FindControl(L"edit_url"))->GetUTF8Text(), server_.Url("/target"));
  EXPECT_FALSE(first->IsWindowEnabled());
  EXPECT_FALSE(login_->IsWindowEnabled());
  ASSERT_TRUE(PumpUntil([first] { return first->browser()->GetBrowser() && !first->browser()->GetBrowser()->IsLoading(); }));
  EXPECT_FALSE(first->FindControl(L"btn_back")->IsEnabled()) << "nothing to go back to";
  EXPECT_FALSE(first->FindControl(L"btn_forward")->IsEnabled());
  auto target_loads = [this] {
    size_t loads = 0;
    for (const auto& request : server_.Requests()) loads += request.path == "/target";
    return loads;
  };
  ASSERT_TRUE(PumpUntil([&] { return target_loads() > 0; }));
  EXPECT_FALSE(PumpUntil([&] { return target_loads() > 1; }, 200ms))
      << "only the new window loads the target, not the first one";

  // Enter in an empty address box does nothing; a typed address loads.
  auto* address = dynamic_cast<ui::RichEdit*>(second->FindControl(L"edit_url"));
  address->SetText(L"");
  address->SendEvent(ui::kEventReturn);
  address->SetText(util::fromUtf8(server_.Url("/target?again")));
  ASSERT_TRUE(second->FindControl(L"btn_navigate")->Activate());
  ASSERT_TRUE(PumpUntil([this] {
    for (const auto& request : server_.Requests()) {
      if (request.path == "/target?again") return true;
    }
    return false;
  }));

  second->Close();
  ASSERT_TRUE(PumpUntil([this] { return Forms().size() == 1 && Forms()[0]->IsWindowEnabled(); }));
  EXPECT_FALSE(login_->IsWindowEnabled());
}

// The address box loads web pages only: a typed script, local file or made-up page is
// refused with a message, the shown page stays and its native functions are not reached.
TEST_F(CefFormTest, TheAddressBoxLoadsOnlyHttpAndHttpsAddresses) {
  server_.AddPage("/register", "<html><head><title>register</title></head><body>register</body></html>");
  server_.AddPage("/next", "<html><head><title>next</title></head><body>next</body></html>");
  ASSERT_TRUE(login_->FindControl(L"free_register")->Activate());
  ASSERT_EQ(Forms().size(), 1u);
  CefForm* form = Forms()[0];
  std::vector<std::wstring> titles;
  form->browser()->SetTitleChangeCallback([&titles](const std::wstring& t) { titles.push_back(t); });
  ASSERT_TRUE(PumpUntil([&] { return !titles.empty() && titles.back() == L"register"; }, 90s));
  auto* address = dynamic_cast<ui::RichEdit*>(form->FindControl(L"edit_url"));
  ASSERT_NE(address, nullptr);

  const std::wstring hostile[] = {
      L"javascript:document.title='hijacked'",
      L"  JavaScript:CefWebInstance.call('showMsgBox', {content: 'hijacked'}, function () {})",
      L"javascript:/*https://127.0.0.1/*/document.title='hijacked'",
      L"file:///etc/passwd",
      L"file:///etc/passwd#https",
      L"data:text/html,<title>hijacked</title>",
      L"about:blank",
      L"127.0.0.1/register",
      // Read as 127.0.0.1 by the engine, as another host by other parsers.
      L"https://127.0.0.1:1\\@localhost:2/register",
      L"https://user@127.0.0.1/register",
      L"https://127.0.0.1/reg\tister",
  };
  for (const std::wstring& text : hostile) {
    SCOPED_TRACE(util::toUtf8(text));
    address->SetText(text);
    address->SendEvent(ui::kEventReturn);
    ASSERT_TRUE(PumpUntil([this] { return MessageBox() != nullptr; })) << "a message says why";
    ui::Window* box = MessageBox();
    EXPECT_EQ(dynamic_cast<ui::Label*>(box->FindControl(L"content"))->GetText(),
              L"只能打开以 http:// 或 https:// 开头的网址，网址中不能有用户名、反斜杠或空白字符");
    EXPECT_EQ(address->GetText(), text) << "the typed text stays";
    ASSERT_TRUE(box->FindControl(L"btn_yes")->Activate());
    ASSERT_TRUE(PumpUntil([this] { return MessageBox() == nullptr; }));
  }

  // An http address still loads, after everything above was refused.
  address->SetText(L" " + util::fromUtf8(server_.Url("/next")) + L" ");
  ASSERT_TRUE(form->FindControl(L"btn_navigate")->Activate());
  ASSERT_TRUE(PumpUntil([&] { return !titles.empty() && titles.back() == L"next"; }, 90s));
  for (const std::wstring& title : titles) EXPECT_NE(title, L"hijacked");
  EXPECT_EQ(form->browser()->GetBrowser()->GetMainFrame()->GetURL().ToString(), server_.Url("/next"));
  EXPECT_EQ(MessageBox(), nullptr);
}

}  // namespace
