// The toast, headless: filling it from a pushed message, the buttons (the detail address
// or the notification page), and closing on its timer with a clock the test sets.
#include "notify_fixture.h"

namespace notify_test {
namespace {

using NotifyFormTest = NotifyFixture;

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

  // A missing title or metadata, or a member of the wrong kind, leaves it as it was.
  for (const std::string& content :
       {std::string(R"({"msgContent": "x", "metadata": {}})"), std::string(R"({"msgTitle": "x", "msgContent": "y"})"),
        std::string(R"({"msgTitle": "x", "msgContent": "y", "metadata": {"recipientOrgName": 7}})"),
        std::string(R"({"msgTitle": {"t": 1}, "msgContent": "y", "metadata": {}})")}) {
    NotifyForm::Show(Read(content));
    EXPECT_EQ(LabelText(toast, L"lab_content"), L"全员通知") << content;
    EXPECT_EQ(toast->GetMessageType(), -1) << content;
  }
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
