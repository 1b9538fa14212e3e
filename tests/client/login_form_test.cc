// The login window driven headless by control name against the stand-in web API.

#include "client/form/login_form.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "client/core/client_constants.h"
#include "client/core/client_settings.h"
#include "client/browser/cef_form.h"
#include "kit/base/message_loop.h"
#include "kit/ui/box.h"
#include "kit/ui/button.h"
#include "kit/ui/global_manager.h"
#include "kit/ui/keyboard.h"
#include "kit/ui/label.h"
#include "kit/ui/option.h"
#include "kit/ui/rich_edit.h"
#include "support/kit_loop.h"
#include "support/temp_directory.h"
#include "webapi_fixture.h"

namespace {

using test_support::Pump;
using test_support::PumpUntil;

using namespace std::chrono_literals;

// SHA-1 of "kelvora123", the stand-in's password of 13800000001.
const char kDemoDigest[] = "a6e1cda5191d28d6446e507bea5fc7ba9d0be3ba";

class LoginFormTest : public test_support::WebApiTest {
 protected:
  void SetUp() override {
    WebApiTest::SetUp();
    // A fatal failure in the base setup leaves nothing to drive, so the UI loop is not started.
    if (HasFatalFailure()) return;
    // Runs the UI loop headless over the source tree's resources with the kThreadUI thread; tests
    // advance it only through Pump and PumpUntil.
    ASSERT_TRUE(kit_.Start(KELVORA_SOURCE_DIR "/resources/", ui::GlobalManager::ViewKind::kHeadless, {kThreadUI}));
  }

  void TearDown() override { kit_.Stop(); }

  std::unique_ptr<ClientSettings> LoadSettings() {
    // Each call reads the config file afresh, so a test can compare what the form wrote with what
    // a new reader sees.
    return std::make_unique<ClientSettings>(config_, protector_);
  }

  // A login window over `settings_` (loaded from the config file as it stands now).
  LoginForm* Open(std::chrono::milliseconds countdown_step = LoginForm::kSmsCountdownStep) {
    // Reloaded on every Open so a form sees values a test saved just before opening it.
    settings_ = LoadSettings();
    // countdown_step sets the SMS countdown's tick, which tests shorten; the callback records each
    // URL the form asks to open, and opened_ is how tests see the hand-over.
    auto* form = ui::MakeWindow<LoginForm>(*settings_, manager(), countdown_step,
                                           [this](const std::string& url) { opened_.push_back(url); });
    // Closing this window must not end the loop: tests open and destroy several windows in one
    // run.
    form->SetQuitOnClose(false);
    if (!form->Create(nullptr, L"LoginForm", {})) return nullptr;
    form->ShowWindow(true, true);
    // Only the id is kept: a successful login destroys the form, and form() looks it up again
    // instead of holding a pointer that would dangle.
    form_id_ = form->GetId();
    return form;
  }

  // Turns false once the form has destroyed itself, which is how a completed login shows.
  bool FormAlive() const { return ui::Window::FromId(form_id_) != nullptr; }
  LoginForm* form() const { return dynamic_cast<LoginForm*>(ui::Window::FromId(form_id_)); }

  template <typename T = ui::Control>
  T* Control(const wchar_t* name) const {
    LoginForm* f = form();
    // Null when the form is gone, the name is not found or the control is not a T.
    return f ? dynamic_cast<T*>(f->FindControl(name)) : nullptr;
  }
  // Sets the text directly without key events; the named control must exist and be a RichEdit.
  void Type(const wchar_t* name, const std::wstring& text) { Control<ui::RichEdit>(name)->SetText(text); }
  // A failed Activate fails the test; as in any void gtest helper, ASSERT leaves only Click, not
  // the calling test.
  void Click(const wchar_t* name) { ASSERT_TRUE(Control(name)->Activate()) << "not clickable"; }

  // The text of the newest open message box, empty when none is open.
  std::wstring MessageText() const {
    std::wstring text;
    // Windows are read in GetAllWindows order and the last visible MsgBox with a content label
    // wins, which is taken as the newest.
    for (ui::Window* w : ui::Window::GetAllWindows()) {
      if (w->GetWindowClassName() != L"MsgBox" || !w->IsWindowVisible()) continue;
      if (auto* content = dynamic_cast<ui::Label*>(w->FindControl(L"content"))) text = content->GetText();
    }
    return text;
  }
  void CloseMessages() {
    for (ui::Window* w : ui::Window::GetAllWindows()) {
      // Every MsgBox goes, hidden ones too, and the pump lets the destruction finish before the
      // next row types.
      if (w->GetWindowClassName() == L"MsgBox") w->DestroyWindow();
    }
    Pump();
  }
  bool WaitForMessage(std::chrono::milliseconds timeout = test_support::kStateDeadline) {
    // True as soon as a visible message box has text; false once the timeout (kStateDeadline
    // unless given) passes.
    return PumpUntil([this] { return !MessageText().empty(); }, timeout);
  }

  // Tests compare this before and after a click to prove a check sent nothing.
  size_t RequestCount() const { return server().state()["requests"].size(); }
  // The parameters of the newest request of `method`.
  Json::Value LastParams(const std::string& method) const {
    Json::Value found;
    const Json::Value state = server().state();
    for (const Json::Value& request : state["requests"]) {
      // Later matches overwrite earlier ones, so the newest request wins; a null value comes back
      // when the method was never called.
      if (request["method"].asString() == method) found = request["params"];
    }
    return found;
  }

  test_support::KitLoop kit_;
  test_support::TempDirectory dir_;
  // Members initialize in declaration order, so dir_ exists before these paths are built from it.
  std::string config_ = dir_.File("config.ini");
  platform::DataProtector protector_{dir_.File("key/protect.key")};
  std::unique_ptr<ClientSettings> settings_;
  std::vector<std::string> opened_;
  // Stays 0 until Open succeeds.
  ui::Window::Id form_id_ = 0;
};

// Each failing row shows its text and sends nothing; each passing row reaches the server.
TEST_F(LoginFormTest, InputChecksShowTheirMessageAndOnlyValidInputIsSent) {
  struct Row {
    const char* what;
    // 0 is the password tab, 1 the SMS tab.
    int page;
    std::wstring phone, password, sms;
    std::wstring message;  // empty: the check passes
  };
  // For example "+1380000000" passes the check, a sign followed by ten digits, and is then refused
  // by the server as an unknown number, while "+-380000000" fails because the second character is
  // no digit.
  const std::vector<Row> rows = {
      {"no mobile number", 0, L"", L"pw", L"", L"请输入手机号"},
      {"ten digits", 0, L"1380000000", L"pw", L"", L"手机号格式错误，请重新输入"},
      {"leading zero", 0, L"01380000000", L"pw", L"", L"手机号格式错误，请重新输入"},
      {"leading space", 0, L" 1380000000", L"pw", L"", L"手机号格式错误，请重新输入"},
      {"trailing letter", 0, L"1380000000a", L"pw", L"", L"手机号格式错误，请重新输入"},
      {"sign without digits", 0, L"+-380000000", L"pw", L"", L"手机号格式错误，请重新输入"},
      {"no password", 0, L"13800000001", L"", L"", L"请输入密码"},
      {"plus and ten digits", 0, L"+1380000000", L"pw", L"", L""},
      {"minus and ten digits", 0, L"-1380000000", L"pw", L"", L""},
      {"no SMS code", 1, L"13800000001", L"", L"", L"请输入验证码"},
      {"SMS code with a letter", 1, L"13800000001", L"", L"12a4", L"验证码格式错误，请重新输入"},
      {"four-digit code, no password needed", 1, L"13800000001", L"", L"1234", L""},
      {"eight-digit code", 1, L"13800000001", L"", L"12345678", L""},
      {"twelve-digit code: no length cap", 1, L"13800000001", L"", L"123456789012", L""},
      {"forty-character password: no length cap", 0, L"13800000001", std::wstring(40, L'p'), L"", L""},
  };
  ASSERT_NE(Open(), nullptr);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The tab is chosen first so the check runs for that page; all three fields are set on every
    // row so nothing lingers from the row before.
    Click(row.page == 0 ? L"btn_tab_pwd" : L"btn_tab_sms");
    Type(L"ed_phone", row.phone);
    Type(L"passwd", row.password);
    Type(L"ed_sms", row.sms);
    // Reading back shows the edits keep the whole text, such as the forty-character password and
    // twelve-digit code.
    EXPECT_EQ(Control<ui::RichEdit>(L"passwd")->GetText(), row.password);
    EXPECT_EQ(Control<ui::RichEdit>(L"ed_sms")->GetText(), row.sms);
    const size_t before = RequestCount();
    Click(L"logonbtn");
    // Every row ends in a message box, either the check's text or the server's refusal, so one
    // wait serves both.
    ASSERT_TRUE(WaitForMessage());
    if (row.message.empty()) {
      // Refused by the server (unknown mobile or wrong code), not by the check.
      EXPECT_EQ(RequestCount(), before + 1);
    } else {
      EXPECT_EQ(MessageText(), row.message);
      EXPECT_EQ(RequestCount(), before);
    }
    // After either outcome the login button is usable again.
    EXPECT_TRUE(Control(L"logonbtn")->IsEnabled());
    // Without this MessageText could report the previous row's box.
    CloseMessages();
  }
}

TEST_F(LoginFormTest, PasswordLoginSignsInSavesTheChoicesAndHandsOver) {
  struct Row {
    bool remember, auto_login;
    const char* saved_digest;
    // Ticked by the keyboard (Space on 记住密码) and signed in by Enter there, not by the
    // login button.
    bool by_keyboard;
  };
  // The first row remembers and expects the digest in the config; the second leaves the password
  // unsaved, so the empty string is expected.
  for (const Row& row : {Row{true, true, kDemoDigest, true}, Row{false, true, "", false}}) {
    SCOPED_TRACE(row.remember ? "remember, by the keyboard" : "do not remember");
    // Login state, recorded URLs and the config file are reset so each row starts like a fresh
    // install.
    manager().setUserId(0);
    manager().setToken("");
    opened_.clear();
    std::remove(config_.c_str());
    ASSERT_NE(Open(), nullptr);
    EXPECT_EQ(form()->GetTitle(), L"登录");
    Type(L"ed_phone", L"13800000001");
    Type(L"passwd", L"kelvora123");
    Control<ui::CheckBox>(L"autoLogon")->Selected(row.auto_login);
    if (row.by_keyboard) {
      form()->SetFocusControl(Control(L"isRememberPWD"), true);
      // With the box focused, Space ticks it and Enter then starts the login, so no button is
      // clicked in this row.
      form()->DeliverKey(ui::WM_KEYDOWN, ui::VK_SPACE, 0);
      ASSERT_TRUE(Control<ui::CheckBox>(L"isRememberPWD")->IsSelected()) << "Space ticks the box";
      form()->DeliverKey(ui::WM_KEYDOWN, ui::VK_RETURN, 0);
      EXPECT_TRUE(Control<ui::CheckBox>(L"isRememberPWD")->IsSelected()) << "Enter leaves it ticked";
    } else {
      Control<ui::CheckBox>(L"isRememberPWD")->Selected(row.remember);
      Click(L"logonbtn");
    }
    // Read right after the click, before any pumping lets the reply arrive.
    EXPECT_FALSE(Control(L"logonbtn")->IsEnabled()) << "disabled while the request runs";

    // Both must hold: the form gone and the web base URL handed over.
    ASSERT_TRUE(PumpUntil([this] { return !FormAlive() && !opened_.empty(); }));
    EXPECT_TRUE(MessageText().empty());
    EXPECT_EQ(opened_, std::vector<std::string>{settings_->WebBaseUrl()});
    EXPECT_EQ(manager().userId(), 10001);
    EXPECT_FALSE(manager().token().empty());
    // In both rows the server receives the digest, never the typed password.
    EXPECT_EQ(LastParams("user.wapLogin")["password"].asString(), kDemoDigest);

    // A fresh reader sees only what the form wrote to disk.
    auto saved = LoadSettings();
    EXPECT_EQ(saved->UserName(), "13800000001");
    EXPECT_EQ(saved->IsRememberPWD(), row.remember);
    EXPECT_EQ(saved->AutoLogin(), row.auto_login);
    EXPECT_EQ(saved->Password(), row.saved_digest);
  }
}

TEST_F(LoginFormTest, NextStartShowsTheRememberedLoginAndLogsInByItself) {
  {
    auto s = LoadSettings();
    s->SetUserName("13800000001");
    s->SetPassword(kDemoDigest);
    s->SetRememberPWD(true);
    s->SetAutoLogin(true);
    ASSERT_TRUE(s->Save());
  }
  // Opening alone starts the login here; nothing is typed or clicked.
  ASSERT_NE(Open(), nullptr);
  EXPECT_EQ(Control<ui::RichEdit>(L"ed_phone")->GetText(), L"13800000001");
  // The remembered digest is shown as kPasswordMask, not as its text.
  EXPECT_EQ(Control<ui::RichEdit>(L"passwd")->GetUTF8Text(), kPasswordMask);
  EXPECT_TRUE(Control<ui::CheckBox>(L"isRememberPWD")->IsSelected());
  ASSERT_TRUE(PumpUntil([this] { return !FormAlive() && !opened_.empty(); }));
  EXPECT_EQ(LastParams("user.wapLogin")["password"].asString(), kDemoDigest);
  EXPECT_EQ(manager().userId(), 10001);
}

TEST_F(LoginFormTest, AutoLoginWithoutARememberedPasswordIsSwitchedOffAndWaits) {
  {
    auto s = LoadSettings();
    s->SetUserName("13800000001");
    s->SetAutoLogin(true);
    ASSERT_TRUE(s->Save());
  }
  const size_t before = RequestCount();
  ASSERT_NE(Open(), nullptr);
  // PumpUntil is expected to time out: for 50 ms the form stays open and no request is sent.
  EXPECT_FALSE(PumpUntil([&] { return !FormAlive() || RequestCount() != before; }, 50ms));
  EXPECT_TRUE(Control<ui::RichEdit>(L"passwd")->GetText().empty());
  // The form wrote auto login back as off because no password was remembered.
  EXPECT_FALSE(LoadSettings()->AutoLogin());
}

TEST_F(LoginFormTest, RefusedOrFailedLoginShowsTheReasonAndKeepsTheSettings) {
  {
    auto s = LoadSettings();
    // The stored name differs from the one typed below, so any save by a failed login would show.
    s->SetUserName("13800000002");
    ASSERT_TRUE(s->Save());
  }
  struct Row {
    const char* what;
    const char* behaviour;  // misbehaviour of user.wapLogin, or null
    std::wstring message;
  };
  // A null behaviour lets the server answer normally; an empty message accepts any non-empty text.
  const std::vector<Row> rows = {
      {"wrong password", nullptr, L"用户名或密码错误"},
      {"not JSON", R"({"mode": "nonjson"})", L"服务端返回数据非Json格式"},
      {"connection closed", R"({"mode": "close"})", L""},  // some transfer error text
  };
  ASSERT_NE(Open(), nullptr);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    if (row.behaviour) misbehave("user.wapLogin", row.behaviour);
    Type(L"ed_phone", L"13800000001");
    Type(L"passwd", L"not-the-password");
    Control<ui::CheckBox>(L"isRememberPWD")->Selected(true);
    Click(L"logonbtn");
    ASSERT_TRUE(WaitForMessage());
    if (!row.message.empty()) {
      EXPECT_EQ(MessageText(), row.message);
    } else {
      EXPECT_FALSE(MessageText().empty());
    }
    EXPECT_TRUE(FormAlive());
    EXPECT_TRUE(Control(L"logonbtn")->IsEnabled());
    EXPECT_TRUE(opened_.empty());
    // Though the remember box was ticked, the failed login left the stored name and flag as they
    // were.
    EXPECT_EQ(LoadSettings()->UserName(), "13800000002");
    EXPECT_FALSE(LoadSettings()->IsRememberPWD());
    CloseMessages();
    // Resets the server so one row's misbehaviour does not carry into the next.
    server().control(R"({"reset": true})");
  }
}

TEST_F(LoginFormTest, UnreachableOrSilentServerShowsTheNetworkTexts) {
  struct Row {
    const char* what;
    std::string api_base;
    const char* behaviour;
    std::wstring message;
  };
  const std::vector<Row> rows = {
      {"nobody listens", "https://127.0.0.1:1/web.api", nullptr, L"网络错误，请稍后重试"},
      {"no answer in time", server().endpoint().apiBaseUrl, R"({"mode": "hang", "seconds": 2})",
       L"服务端无响应，请稍候重试"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Port 1 has no listener; the hang of 2 seconds outlasts the 300 ms transfer timeout, which
    // gives the no-answer text.
    ApiEndpoint endpoint = server().endpoint();
    endpoint.apiBaseUrl = row.api_base;
    endpoint.transferTimeout = 300ms;
    // Swapped before Open, because Open hands manager() to the new form.
    manager_ = std::make_unique<ApiManager>(endpoint);
    if (row.behaviour) misbehave("user.wapLogin", row.behaviour);
    ASSERT_NE(Open(), nullptr);
    Type(L"ed_phone", L"13800000001");
    Type(L"passwd", L"kelvora123");
    Click(L"logonbtn");
    ASSERT_TRUE(WaitForMessage());
    EXPECT_EQ(MessageText(), row.message);
    EXPECT_TRUE(Control(L"logonbtn")->IsEnabled());
    // Every window goes, the login form included, so the next row opens a fresh form over the next
    // manager.
    for (ui::Window* w : ui::Window::GetAllWindows()) w->DestroyWindow();
    Pump();
  }
}

TEST_F(LoginFormTest, SmsCodeRequestCountsDownAndSmsLoginSignsIn) {
  // A 20 ms second: the whole countdown in about a second, each value shown long enough
  // for the loop below to see it on a busy machine.
  ASSERT_NE(Open(20ms), nullptr);
  Click(L"btn_tab_sms");
  // The SMS page is index 1 of the tab box, and only its selection mark shows.
  EXPECT_EQ(Control<ui::TabBox>(L"tab_main")->GetCurSel(), 1);
  EXPECT_TRUE(Control(L"btn_tab_sms_sel")->IsVisible());
  EXPECT_FALSE(Control(L"btn_tab_pwd_sel")->IsVisible());

  // Ten digits fail the check before any request, and the code button stays.
  Type(L"ed_phone", L"1380000000");
  Click(L"btn_get_sms");
  ASSERT_TRUE(WaitForMessage());
  EXPECT_EQ(MessageText(), L"手机号格式错误，请重新输入");
  EXPECT_TRUE(Control(L"btn_get_sms")->IsVisible());
  CloseMessages();

  Type(L"ed_phone", L"13800000001");
  Click(L"btn_get_sms");
  auto* label = Control<ui::Label>(L"lab_get_sms");
  // The button hides and the label starts at 59S as soon as the click is handled, before the
  // server's reply.
  EXPECT_FALSE(Control(L"btn_get_sms")->IsVisible());
  EXPECT_TRUE(label->IsVisible());
  EXPECT_EQ(label->GetText(), L"59S后重新获取");
  ASSERT_TRUE(WaitForMessage());
  EXPECT_EQ(MessageText(), L"验证码已发送!");
  EXPECT_EQ(server().lastRequest()["method"].asString(), "user.requestSmsPassword");
  CloseMessages();

  // The seconds the label shows, in the order seen, until the button returns.
  std::vector<int> seconds;
  ASSERT_TRUE(PumpUntil([&] {
    if (label->IsVisible()) {
      // std::stoi reads the leading digits, so "59S后重新获取" gives 59.
      const int shown = std::stoi(label->GetText());
      if (seconds.empty() || seconds.back() != shown) seconds.push_back(shown);
    }
    return Control(L"btn_get_sms")->IsVisible();
  }));
  EXPECT_FALSE(label->IsVisible());
  // At least three distinct values, each lower than the one before, ending at 5 or below before
  // the button returns.
  ASSERT_GE(seconds.size(), 3u) << "the label counts down";
  for (size_t i = 1; i < seconds.size(); ++i) EXPECT_LT(seconds[i], seconds[i - 1]) << "at " << i;
  EXPECT_LE(seconds.back(), 5) << "down to the end before the button returns";

  Type(L"ed_sms", L"123456");
  Click(L"logonbtn");
  ASSERT_TRUE(PumpUntil([this] { return !FormAlive() && !opened_.empty(); }));
  EXPECT_EQ(manager().userId(), 10001);
  // Unlike a password login, an SMS login leaves the stored user name empty.
  EXPECT_EQ(LoadSettings()->UserName(), "") << "an SMS login stores nothing";
}

TEST_F(LoginFormTest, FailedCodeRequestKeepsCountingAndALoginStopsTheCountdown) {
  // With code -140 the server refuses the code request, shown as 参数错误, yet the countdown keeps
  // running.
  misbehave("user.requestSmsPassword", R"({"mode": "error", "code": -140})");
  LoginForm* form = Open(50ms);
  ASSERT_NE(form, nullptr);
  Click(L"btn_tab_sms");
  Type(L"ed_phone", L"13800000001");
  Click(L"btn_get_sms");
  ASSERT_TRUE(WaitForMessage());
  EXPECT_EQ(MessageText(), L"参数错误");
  EXPECT_FALSE(Control(L"btn_get_sms")->IsVisible());
  EXPECT_TRUE(form->IsSmsCountdownRunning());
  CloseMessages();

  Type(L"ed_sms", L"000000");
  Click(L"logonbtn");
  ASSERT_TRUE(WaitForMessage());
  // 000000 is refused as a wrong code; the form stays usable and the countdown keeps going.
  EXPECT_EQ(MessageText(), L"手机动态密码错误");
  EXPECT_TRUE(Control(L"logonbtn")->IsEnabled());
  EXPECT_TRUE(form->IsSmsCountdownRunning()) << "a failed login leaves the countdown running";
  CloseMessages();

  Type(L"ed_sms", L"123456");
  Click(L"logonbtn");
  // Checked right after the click, before pumping: starting the login already stops the countdown.
  EXPECT_FALSE(form->IsSmsCountdownRunning());
  ASSERT_TRUE(PumpUntil([this] { return !FormAlive(); }));
}

TEST_F(LoginFormTest, SecondClientBringsTheWindowForward) {
  LoginForm* form = Open();
  ASSERT_NE(form, nullptr);
  form->ShowWindow(false);
  // kActivateMessage answers 1 and shows the hidden window again.
  EXPECT_EQ(form->SendMessage(kActivateMessage), 1);
  EXPECT_TRUE(form->IsWindowVisible());
  EXPECT_FALSE(Control(L"box_env")->IsVisible());
}

TEST_F(LoginFormTest, RegistrationAndResetPagesOpenOverADisabledLoginWindow) {
  ASSERT_NE(Open(), nullptr);
  struct Row {
    const wchar_t* click;
    std::string path;
    std::wstring title;
  };
  // Each link opens a browser page at the web base URL plus its path, with its own title.
  for (const Row& row : {Row{L"free_register", "/register", L"免费注册"}, Row{L"forget_passwd", "/resetPassword", L"忘记密码"}}) {
    Click(row.click);
    auto* page = dynamic_cast<CefForm*>(ui::Window::FindWindowByClass(CefForm::kClassName));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetTitle(), row.title);
    EXPECT_EQ(dynamic_cast<ui::RichEdit*>(page->FindControl(L"edit_url"))->GetUTF8Text(),
              settings_->WebBaseUrl() + row.path);
    // The login window stays disabled while the page is open and is enabled again only after the
    // page's window is gone.
    EXPECT_FALSE(form()->IsWindowEnabled());
    page->Close();
    ASSERT_TRUE(PumpUntil([] { return ui::Window::FindWindowByClass(CefForm::kClassName) == nullptr; }));
    EXPECT_TRUE(form()->IsWindowEnabled());
  }
}

}  // namespace
