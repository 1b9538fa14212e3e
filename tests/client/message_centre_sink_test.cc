// Read notifications and pushes as the messaging glue hands them to the message centre on
// the UI thread: a push read on the library's thread and shown by one task; counts
// lowered, records removed, flashing stopped when nothing is unread.
#include "client/form/message_centre_sink.h"

#include "client/form/main_window_link.h"
#include "client/logic/im_callbacks.h"
#include "quorlin/jov/pb/im.message.pb.h"

#include <optional>
#include <thread>

#include "notify_fixture.h"

namespace notify_test {
namespace {

class MessageCentreSinkTest : public NotifyFixture {
 protected:
  void TearDown() override {
    GetMainWindowLink() = saved_link_;
    NotifyFixture::TearDown();
  }
  // A main window with its tray icon that is also the main-window reference.
  FakeMainForm* OpenMain() {
    FakeMainForm* main = OpenMainWindow();
    GetMainWindowLink().mainWindow = [main]() -> ui::Window* { return main; };
    return main;
  }
  // A message centre with `count` unread messages of each type.
  MsgForm* CentreWith(std::initializer_list<std::pair<int, int>> unread) {
    MsgForm::Show(false, std::nullopt, false);
    for (const auto& [type, count] : unread) {
      for (int i = 0; i < count; ++i) sink_.OnPush(Push(type, "消息"));
    }
    Pump();
    return MsgForm::GetInstance();
  }
  MessageCentreSink sink_;
  MainWindowLink saved_link_ = GetMainWindowLink();
};

TEST_F(MessageCentreSinkTest, APushIsReadOnTheLibrarysThreadAndShownByTheOneTaskItPosts) {
  FakeMainForm* main = OpenMain();
  MsgForm* centre = CentreWith({});
  ASSERT_NE(centre, nullptr);
  ClientSettings::GetInstance().SetNotifyByMsgType(6, true);
  SetMessagingSink(std::make_shared<MessageCentreSink>());
  IM::Message::IMMsgDataPushNotify push;
  push.set_msg_type("online_push_notification");
  push.set_content(PushText(6, "订单 SO-6 已发货", true, 501, DetailExtra("https://erp.example.com/order/6")));
  std::thread([&push] { onHandleMsgPush(push); }).join();
  // Nothing of it has reached the windows yet: it waits as the one task on the UI thread.
  EXPECT_EQ(NotifyForm::GetInstance(), nullptr);
  EXPECT_EQ(centre->TotalUnread(), 0);
  EXPECT_TRUE(sounds_.empty());

  Pump();
  NotifyForm* toast = NotifyForm::GetInstance();
  ASSERT_NE(toast, nullptr);
  EXPECT_EQ(LabelText(toast, L"lab_content"), L"订单 SO-6 已发货");
  EXPECT_EQ(toast->GetDetailUrl(), "https://erp.example.com/order/6");
  EXPECT_EQ(centre->TotalUnread(), 1);
  ASSERT_NE(centre->FindCategory(6), nullptr);
  EXPECT_EQ(centre->FindCategory(6)->latestMessage, L"订单 SO-6 已发货");
  EXPECT_EQ(sounds_.size(), 1u);
  EXPECT_TRUE(main->tray.IsFlashing());
  SetMessagingSink(nullptr);

  // On the UI thread the message centre shows the toast itself, posting nothing further.
  toast->Close(ui::IDOK);
  Pump();
  ASSERT_EQ(NotifyForm::GetInstance(), nullptr);
  sink_.OnPush(Push(6, "第二条"));
  ASSERT_NE(NotifyForm::GetInstance(), nullptr);
  EXPECT_EQ(LabelText(NotifyForm::GetInstance(), L"lab_content"), L"第二条");
  EXPECT_EQ(centre->TotalUnread(), 2);
}

TEST_F(MessageCentreSinkTest, ReadAllEmptiesTheCentreAndStopsTheFlashing) {
  FakeMainForm* main = OpenMain();
  MsgForm* centre = CentreWith({{1, 2}, {2, 1}, {3, 4}});
  ASSERT_EQ(centre->TotalUnread(), 7);
  ASSERT_TRUE(main->tray.IsFlashing());
  sink_.OnReadNotify({true, 0});
  EXPECT_TRUE(centre->Categories().empty());
  EXPECT_EQ(centre->TotalUnread(), 0);
  EXPECT_FALSE(main->tray.IsFlashing());
}

TEST_F(MessageCentreSinkTest, ReadingOneTypeRemovesItsRecordAndKeepsFlashingForTheRest) {
  FakeMainForm* main = OpenMain();
  MsgForm* centre = CentreWith({{1, 2}, {2, 3}});
  sink_.OnReadNotify({false, 2});
  EXPECT_EQ(centre->FindCategory(2), nullptr);
  ASSERT_NE(centre->FindCategory(1), nullptr);
  EXPECT_EQ(centre->TotalUnread(), 2);
  EXPECT_TRUE(main->tray.IsFlashing());

  sink_.OnReadNotify({false, 99});  // a type without a record changes nothing
  EXPECT_EQ(centre->TotalUnread(), 2);

  sink_.OnReadNotify({false, 1});
  EXPECT_EQ(centre->TotalUnread(), 0);
  EXPECT_FALSE(main->tray.IsFlashing());
}

TEST_F(MessageCentreSinkTest, ANotificationBeforeTheCentreExistsDoesNothing) {
  OpenMain();
  sink_.OnReadNotify({true, 0});
  sink_.OnReadNotify({false, 1});
  EXPECT_EQ(MsgForm::GetInstance(), nullptr);
}

}  // namespace
}  // namespace notify_test
