// The toast, headless: filling it from a pushed message, the detail address inside the
// metadata, the buttons, and closing on its timer with a clock the test sets.
#include "notify_fixture.h"

namespace notify_test {
namespace {

class NotifyFormTest : public NotifyFixture {
 protected:
  // "extraMap.data" holds JSON text whose "data" holds JSON text with "urlWeb".
  static std::string DetailExtra(const std::string& url) {
    Json::StreamWriterBuilder compact;
    compact["indentation"] = "";
    Json::Value inner;
    inner["urlWeb"] = url;
    Json::Value data;
    data["data"] = Json::writeString(compact, inner);
    return R"(, "extraMap": {"data": )" + Json::writeString(compact, Json::Value(Json::writeString(compact, data))) + "}";
  }
};

TEST_F(NotifyFormTest, FillsTheLabelsFromThePushedMessage) {
  NotifyForm::Show(Push(5, "订单 A-1 已付款"));
  NotifyForm* toast = NotifyForm::GetInstance();
  ASSERT_NE(toast, nullptr);
  EXPECT_EQ(LabelText(toast, L"lab_title"), L"新订单");
  EXPECT_EQ(LabelText(toast, L"lab_content"), L"订单 A-1 已付款");
  EXPECT_NE(LabelText(toast, L"lab_time").find(L"年"), std::wstring::npos);
  EXPECT_EQ(toast->GetMessageType(), 5);
  EXPECT_EQ(toast->GetRecipientOrgId(), 501);
  EXPECT_TRUE(toast->IsWindowVisible());
  EXPECT_FALSE(toast->HasFocus());
  // At the lower right of the work area (1920 x 1040 headless).
  EXPECT_EQ(toast->GetWindowRect().left, 1920 - 286);
  EXPECT_EQ(toast->GetWindowRect().top, 1040 - 181);

  // Type -1 joins the organisation's name to the title.
  NotifyForm::Show(Push(-1, "全员通知"));
  EXPECT_EQ(NotifyForm::GetInstance(), toast);
  EXPECT_EQ(LabelText(toast, L"lab_title"), L"新订单-演示门店");

  // Unreadable content, a missing title, or a member of the wrong kind leaves it as it was.
  for (const std::string& content :
       {std::string("oops"), std::string(R"({"msgContent": "x", "metadata": {}})"),
        std::string(R"({"msgTitle": "x", "msgContent": "y", "metadata": {"messageType": "7"}})"),
        std::string(R"({"msgTitle": {"t": 1}, "msgContent": "y", "metadata": {}})")}) {
    NotifyForm::Show(content);
    EXPECT_EQ(LabelText(toast, L"lab_content"), L"全员通知") << content;
    EXPECT_EQ(toast->GetMessageType(), -1) << content;
  }
}

TEST_F(NotifyFormTest, TheDetailAddressMustBeHttpsTwoLevelsDeep) {
  struct {
    const char* name;
    std::string extra;
    bool resolved;
  } const cases[] = {
      {"https", DetailExtra("https://erp.example.com/order/1"), true},
      {"https in capitals, with a port", DetailExtra("HTTPS://erp.example.com:8443/order/1"), true},
      {"plain http", DetailExtra("http://erp.example.com/order/1"), false},
      // Each of these carries "https" somewhere but is no https address.
      {"http with https in its query", DetailExtra("http://erp.example.com/?next=https"), false},
      {"http with an https address in its query", DetailExtra("http://evil.example/?u=https://erp.example.com/"), false},
      {"a local file", DetailExtra("file:///etc/passwd#https"), false},
      {"script", DetailExtra("javascript:/*https*/CefWebInstance.call('showMsgBox')"), false},
      {"a data page", DetailExtra("data:text/html,<a href=https://x>https</a>"), false},
      {"https without a host", DetailExtra("https:/order/1"), false},
      {"a relative address", DetailExtra("/order/1?https"), false},
      {"https after leading spaces", DetailExtra(" https://erp.example.com/"), false},
      {"a scheme that only begins with https", DetailExtra("https-evil://erp.example.com/"), false},
      // Addresses other parsers read differently from the engine are not read at all.
      {"https with a backslash before @", DetailExtra("https://127.0.0.1:1\\@localhost:2/x"), false},
      {"https with user info", DetailExtra("https://erp.example.com@evil.example/"), false},
      {"https with a tab inside", DetailExtra("https://erp.exa\tmple.com/"), false},
      {"no extraMap", "", false},
      {"data not JSON", R"(, "extraMap": {"data": "{oops"})", false},
      {"data of the wrong kind", R"(, "extraMap": {"data": 5})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NotifyForm::Show(Push(5, "x", true, 501, c.extra));
    NotifyForm* toast = NotifyForm::GetInstance();
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->IsDetailResolved(), c.resolved);
    EXPECT_EQ(toast->GetDetailUrl().empty(), !c.resolved);
  }
  EXPECT_NE(Log().find("invalid webUrl:http://erp.example.com/order/1"), std::string::npos);
  EXPECT_NE(Log().find("can not open"), std::string::npos);
}

TEST_F(NotifyFormTest, DetailsSwitchTheTenantAndOpenTheMessageOrFallBackToTheNotificationPage) {
  OpenMainWindow();
  UseWebApi();
  ApiResult login;
  ASSERT_TRUE(UserApi(manager()).wapLogin("13800000001", "a6e1cda5191d28d6446e507bea5fc7ba9d0be3ba", login));
  const ClientSettings& settings = ClientSettings::GetInstance();
  const std::string page = settings.Protocol() + "://" + settings.BaseDomain() + "/notification?type=5&tenant=";

  NotifyForm::Show(Push(5, "x", true, 501, DetailExtra("https://erp.example.com/order/1")));
  NotifyForm::GetInstance()->FindControl(L"btn_detail")->Activate();
  // Forgotten at once: the next message gets a new toast.
  EXPECT_EQ(NotifyForm::GetInstance(), nullptr);
  ASSERT_EQ(jumps_.size(), 1u);
  EXPECT_EQ(jumps_[0], "https://erp.example.com/order/1");

  // The stand-in refuses a tenant the user does not have: the notification page instead.
  NotifyForm::Show(Push(5, "x", true, 999999, DetailExtra("https://erp.example.com/order/2")));
  NotifyForm::GetInstance()->FindControl(L"btn_detail")->Activate();
  ASSERT_EQ(jumps_.size(), 2u);
  EXPECT_EQ(jumps_[1], page + "999999");

  NotifyForm::Show(Push(5, "x"));
  NotifyForm::GetInstance()->FindControl(L"btn_detail")->Activate();
  ASSERT_EQ(jumps_.size(), 3u);
  EXPECT_EQ(jumps_[2], page + "501");

  // A detail address that merely contains "https" is never opened: the notification page is.
  NotifyForm::Show(Push(5, "x", true, 501, DetailExtra("file:///etc/passwd#https")));
  NotifyForm::GetInstance()->FindControl(L"btn_detail")->Activate();
  ASSERT_EQ(jumps_.size(), 4u);
  EXPECT_EQ(jumps_[3], page + "501");

  NotifyForm::Show(Push(5, "x"));
  NotifyForm::GetInstance()->FindControl(L"btn_setting")->Activate();
  EXPECT_EQ(settings_dialogs_, 1);
  ASSERT_TRUE(PumpUntil([] { return ui::Window::FindWindowByClass(NotifyForm::kClassName) == nullptr; }));
}

TEST_F(NotifyFormTest, WithoutAMainWindowTheButtonsOnlyClose) {
  NotifyForm::Show(Push(5, "x"));
  NotifyForm::GetInstance()->FindControl(L"btn_detail")->Activate();
  NotifyForm::Show(Push(5, "x"));
  NotifyForm::GetInstance()->FindControl(L"btn_setting")->Activate();
  EXPECT_TRUE(jumps_.empty());
  EXPECT_EQ(settings_dialogs_, 0);
}

TEST_F(NotifyFormTest, ClosesFortySecondsAfterItsLastFill) {
  NotifyForm::Show(Push(5, "first"));
  NotifyForm* toast = NotifyForm::GetInstance();
  const ui::Window::Id id = toast->GetId();
  now_ += 30;
  NotifyForm::Show(Push(5, "second"));
  EXPECT_EQ(NotifyForm::GetInstance(), toast);
  now_ += 40;  // 70 s: 40 s after the refill
  EXPECT_FALSE(PumpUntil([&] { return ui::Window::FromId(id) == nullptr; }, std::chrono::milliseconds(50)));
  ASSERT_NE(ui::Window::FromId(id), nullptr);
  EXPECT_EQ(LabelText(toast, L"lab_content"), L"second");
  now_ += 1;
  ASSERT_TRUE(PumpUntil([&] { return ui::Window::FromId(id) == nullptr; }));
  EXPECT_EQ(NotifyForm::GetInstance(), nullptr);

  // A clock set back before the fill closes it at the next tick.
  NotifyForm::Show(Push(5, "third"));
  const ui::Window::Id again = NotifyForm::GetInstance()->GetId();
  now_ -= 3600;
  ASSERT_TRUE(PumpUntil([&] { return ui::Window::FromId(again) == nullptr; }));

  // Closed by a button, then a message before the window is gone: a new toast that also
  // closes by itself.
  NotifyForm::Show(Push(5, "fourth"));
  NotifyForm::GetInstance()->FindControl(L"btn_close")->Activate();
  NotifyForm::Show(Push(5, "fifth"));
  NotifyForm* fresh = NotifyForm::GetInstance();
  ASSERT_NE(fresh, nullptr);
  const ui::Window::Id fresh_id = fresh->GetId();
  Pump();
  ASSERT_NE(ui::Window::FromId(fresh_id), nullptr);
  EXPECT_EQ(LabelText(fresh, L"lab_content"), L"fifth");
  now_ += 41;
  ASSERT_TRUE(PumpUntil([&] { return ui::Window::FromId(fresh_id) == nullptr; }));
}

}  // namespace
}  // namespace notify_test
