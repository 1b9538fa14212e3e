// The native page functions: their parameters, their answers and what they change.

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "client/browser/logout_and_exit.h"
#include "client/browser/page_params.h"
#include "client/core/client_settings.h"
#include "client/logic/user_api.h"
#include "kit/ui/label.h"
#include "kit/ui_comp/msg_box.h"
#include "kit/base/string_util.h"
#include "main_window_fixture.h"
#include "platform/paths.h"
#include "support/temp_directory.h"
#include "webapi_fixture.h"

namespace client_test {
namespace {

struct Reply {
  int count = 0;
  bool has_error = false;
  std::string json;
};

ui_comp::ReplyCallback Recorder(Reply& reply) {
  return [&reply](bool has_error, const std::string& json) {
    ++reply.count;
    reply.has_error = has_error;
    reply.json = json;
  };
}

class PageFunctionsTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    form_ = OpenMainWindow("100", L"https://app.test/a");
    ASSERT_NE(form_, nullptr);
    box_ = form_->FindBrowserBox("100");
    for (auto& [name, function] : box_->MakePageFunctions()) functions_[name] = function;
  }

  void Call(const std::wstring& name, const std::string& params, Reply& reply) {
    ASSERT_EQ(functions_.count(name), 1u) << nbase::UTF16ToUTF8(name);
    functions_[name](params, Recorder(reply));
  }

  // The message box shown over the main window, or null.
  static ui_comp::MsgBox* ShownBox() {
    return dynamic_cast<ui_comp::MsgBox*>(ui::Window::FindWindowByClass(L"MsgBox"));
  }
  static std::wstring BoxText(ui_comp::MsgBox* box, const wchar_t* name) {
    auto* label = dynamic_cast<ui::Label*>(box->FindControl(name));
    return label ? label->GetText() : L"<none>";
  }

  MultiBrowserForm* form_ = nullptr;
  BrowserBox* box_ = nullptr;
  std::map<std::wstring, ui_comp::CppFunction> functions_;
};

TEST_F(PageFunctionsTest, EightFunctionsInRegistrationOrder) {
  std::vector<std::wstring> names;
  for (auto& entry : box_->MakePageFunctions()) names.push_back(entry.first);
  EXPECT_EQ(names, (std::vector<std::wstring>{L"onLoginTimeout", L"onLogout", L"onLogin", L"showMsgBox",
                                              L"showMsgBoxModal", L"onBackHome", L"onSettingsUpdate",
                                              L"onMsgStatusUpdate"}));
}

TEST_F(PageFunctionsTest, ShowMsgBoxTextsAndAnswers) {
  const struct {
    const char* params;
    std::wstring title, content;
  } cases[] = {
      {"", L"提示", L"未知错误"},
      {"{\"title\":\"保存\",\"content\":\"已保存\"}", L"保存", L"已保存"},
      {"{\"title\":12,\"content\":[1]}", L"提示", L"未知错误"},
      {"[\"title\"]", L"提示", L"未知错误"},
      {"{\"title\":\"x\",}", L"提示", L"未知错误"},
      // Bytes that are not UTF-8 show as U+FFFD, as everywhere else.
      {"{\"title\":\"\xff\xfe\",\"content\":\"ok\"}", L"\uFFFD\uFFFD", L"ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params);
    Reply reply;
    Call(L"showMsgBox", c.params, reply);
    // Answered at once, before the user closes the box.
    EXPECT_EQ(reply.count, 1);
    EXPECT_FALSE(reply.has_error);
    EXPECT_EQ(reply.json, "{ \"message\": \"Success.\" }");
    ui_comp::MsgBox* box = ShownBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(BoxText(box, L"title"), c.title);
    EXPECT_EQ(BoxText(box, L"content"), c.content);
    box->DestroyWindow();
    Pump();
  }
}

TEST_F(PageFunctionsTest, ModalBoxAnswersWhenClosedAndNotAfterTheTabWent) {
  Reply reply;
  Call(L"showMsgBoxModal", "{\"content\":\"确认\"}", reply);
  EXPECT_EQ(reply.count, 0);
  ShownBox()->FindControl(L"btn_yes")->Activate();
  EXPECT_TRUE(PumpUntil([&] { return reply.count == 1; }));
  EXPECT_EQ(reply.json, "{ \"message\": \"Success.\" }");

  // A second tab's modal box whose tab closes first never answers.
  BrowserBox* other = form_->AddBrowserTab("200", L"https://app.test/b");
  ASSERT_NE(other, nullptr);
  Reply dropped;
  other->MakePageFunctions()[4].second("{}", Recorder(dropped));
  form_->CloseBrowserTab("200");
  ShownBox()->Close(0);
  EXPECT_FALSE(PumpUntil([&] { return dropped.count != 0; }, std::chrono::milliseconds(30)));
}

TEST_F(PageFunctionsTest, SettingsUpdateFillsTheNotifyMap) {
  const struct {
    const char* params;
    std::map<int32_t, std::optional<bool>> expected;
  } cases[] = {
      {"{\"setting\":[{\"msgtype\":3,\"notify\":false},{\"msgtype\":3,\"notify\":true}]}", {{3, true}}},
      {"{\"setting\":[{\"msgtype\":41,\"notify\":true},7,{\"msgtype\":42}]}", {{41, true}, {42, false}}},
      {"{\"setting\":{\"a\":{\"msgtype\":43,\"notify\":true}}}", {{43, true}}},
      {"{\"setting\":[{\"msgtype\":\"44\",\"notify\":\"true\"}]}", {{0, false}, {44, std::nullopt}}},
      {"{\"setting\":5}", {{45, std::nullopt}}},
      {"not json", {{46, std::nullopt}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params);
    ClientSettings settings(std::filesystem::temp_directory_path() / "no_such_dir" / "config.ini");
    page_params::ApplySettingUpdate(c.params, settings);
    for (const auto& [type, notify] : c.expected) EXPECT_EQ(settings.FindNotifyByMsgType(type), notify) << type;
  }
  Reply reply;
  Call(L"onSettingsUpdate", "{\"setting\":[{\"msgtype\":77,\"notify\":true}]}", reply);
  EXPECT_EQ(reply.json, "{ \"message\": \"Success.\" }");
  EXPECT_EQ(ClientSettings::GetInstance().FindNotifyByMsgType(77), std::optional<bool>(true));
}

TEST_F(PageFunctionsTest, LoginTimeoutMessageAndAnswer) {
  const struct {
    const char* params;
    std::wstring content;
    bool empty_warning;
  } cases[] = {
      {"{}", L"登录已超时，请重新登录", false},
      {"{\"message\":null}", L"登录已超时，请重新登录", false},
      {"{\"message\":\"\"}", L"登录已超时，请重新登录", true},
      {"{\"message\":{\"a\":1}}", L"登录已超时，请重新登录", false},
      {"{\"message\":\"会话已失效\"}", L"会话已失效", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params);
    bool empty = false;
    EXPECT_EQ(page_params::ReadLoginTimeoutMessage(c.params, &empty), c.content);
    EXPECT_EQ(empty, c.empty_warning);
  }
  // Answered first; the box shows the message and nothing leaves until it closes.
  Reply reply;
  Call(L"onLoginTimeout", "{\"message\":\"会话已失效\"}", reply);
  EXPECT_EQ(reply.count, 1);
  ASSERT_NE(ShownBox(), nullptr);
  EXPECT_EQ(BoxText(ShownBox(), L"content"), L"会话已失效");
  EXPECT_FALSE(PumpUntil([&] { return MultiBrowserForm::GetMainForm() != form_; }, std::chrono::milliseconds(30)));
}

TEST_F(PageFunctionsTest, CallsForAGoneTabAreDropped) {
  auto functions = box_->MakePageFunctions();
  form_->SetQuitting(true);
  form_->Close(1);
  ASSERT_TRUE(PumpUntil([] { return MultiBrowserForm::GetMainForm() == nullptr; }));
  Pump();
  for (auto& [name, function] : functions) {
    Reply reply;
    function("{}", Recorder(reply));
    EXPECT_EQ(reply.count, 0) << nbase::UTF16ToUTF8(name);
  }
  ClearQuit();
}

// Leaving through a page or a menu, against the stand-in web API.
class LogoutAndExitTest : public MainWindowTest {
 protected:
  static test_support::StandinWebApi& server() {
    static test_support::StandinWebApi instance;
    return instance;
  }
};

TEST_F(LogoutAndExitTest, LogsOutDeletesThePidFileAndDestroysTheWindow) {
  ASSERT_TRUE(server().running());
  const std::string pid_file = platform::ExecutableDirectory() + kPidFileName;
  const std::string config = platform::ExecutableDirectory() + "config.ini";
  const bool had_config = std::filesystem::exists(config);
  for (const bool relaunch : {false, true}) {
    SCOPED_TRACE(relaunch);
    MultiBrowserForm* form = OpenMainWindow("100", L"https://app.test/a");
    ASSERT_NE(form, nullptr);
    std::ofstream(pid_file) << "12345\n";
    ClientSettings::GetInstance().SetAutoLogin(true);
    ApiManager manager(server().endpoint());
    UserApi api(manager);
    LogoutAndExit(relaunch, api);
    EXPECT_EQ(server().lastRequest()["method"].asString(), "user.logout");
    EXPECT_FALSE(std::filesystem::exists(pid_file));
    // The window goes a moment later, for good.
    EXPECT_EQ(MultiBrowserForm::GetMainForm(), form);
    EXPECT_TRUE(PumpUntil([] { return MultiBrowserForm::GetMainForm() == nullptr; }));
    EXPECT_EQ(ui::Window::FindWindowByClass(L"MultiBrowserForm"), nullptr);
    // Only a relaunch turns the automatic login off (the new client stops at its login).
    EXPECT_EQ(ClientSettings::GetInstance().AutoLogin(), !relaunch);
    ClearQuit();
  }
  if (!had_config) std::filesystem::remove(config);
}

}  // namespace
}  // namespace client_test
