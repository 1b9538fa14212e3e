// The message centre, headless: pushes under the table of switches (toast, count, flashing,
// sound), merging, the badge, the title and placement, the page's status updates, choosing
// a row, and the category query against the stand-in web API.
#include <optional>

#include "client/form/msg_form_item.h"
#include "notify_fixture.h"

namespace notify_test {
namespace {

class MsgFormTest : public NotifyFixture {
 protected:
  MsgForm* CreateCentre() {
    MsgForm::Show(false, std::nullopt, false);
    return MsgForm::GetInstance();
  }
};

struct SwitchCase {
  const char* name;
  bool sys_notify, audio, splash;
  std::optional<bool> type_flag;  // nullopt: the type has no entry
  bool centre, main_window;
  bool toast, counted, sound, flashing;
};

TEST_F(MsgFormTest, APushRaisesWhatItsSwitchesAllow) {
  const SwitchCase cases[] = {
      {"all on", true, true, true, true, true, true, true, true, true, true},
      {"notifications off", false, true, true, true, true, true, false, true, true, true},
      {"type may not notify", true, true, true, false, true, true, false, true, true, true},
      {"type unknown", true, true, true, std::nullopt, true, true, false, true, true, true},
      {"sound off", true, false, true, true, true, true, true, true, false, true},
      {"flashing off", true, true, false, true, true, true, true, true, true, false},
      {"no main window", true, true, true, true, true, false, true, true, false, false},
      {"no message centre", true, true, true, true, false, true, true, false, true, true},
  };
  int type = 100;
  for (const SwitchCase& c : cases) {
    SCOPED_TRACE(c.name);
    ++type;
    SetSwitches(c.sys_notify, c.audio, c.splash);
    if (c.type_flag) ClientSettings::GetInstance().SetNotifyByMsgType(type, *c.type_flag);
    FakeMainForm* main = c.main_window ? OpenMainWindow() : nullptr;
    MsgForm* centre = c.centre ? CreateCentre() : nullptr;
    sounds_.clear();

    MsgForm::OnNotifyMsg(Push(type, "第一条"));
    Pump();

    EXPECT_EQ(NotifyForm::GetInstance() != nullptr, c.toast);
    if (centre) {
      EXPECT_EQ(centre->FindCategory(type) != nullptr, c.counted);
      EXPECT_EQ(centre->TotalUnread(), c.counted ? 1 : 0);
    }
    EXPECT_EQ(sounds_.size(), c.sound ? 1u : 0u);
    if (c.sound) {
      EXPECT_EQ(sounds_[0], dir_.path() + "/resources/sound/notify.wav");
    }
    if (main) {
      EXPECT_EQ(main->tray.IsFlashing(), c.flashing);
    }
    // An unknown type gets an entry that keeps it quiet.
    EXPECT_EQ(ClientSettings::GetInstance().FindNotifyByMsgType(type), c.type_flag.value_or(false));

    for (ui::Window* w : ui::Window::GetAllWindows()) w->DestroyWindow();
    Pump();
    ASSERT_EQ(MsgForm::GetInstance(), nullptr);
    ASSERT_EQ(NotifyForm::GetInstance(), nullptr);
  }
}

TEST_F(MsgFormTest, PushesMergeByTypeAndShowAsRowsAboveTheAnchor) {
  OpenMainWindow();
  MsgForm* centre = CreateCentre();
  ASSERT_NE(centre, nullptr);
  MsgForm::OnNotifyMsg(Push(7, "第一条"));
  MsgForm::OnNotifyMsg(Push(7, "第二条"));
  MsgForm::OnNotifyMsg(Push(8, "另一类", false, 502));
  ASSERT_EQ(centre->Categories().size(), 2u);
  const MsgCategory* seven = centre->FindCategory(7);
  ASSERT_NE(seven, nullptr);
  EXPECT_EQ(seven->unread, 2);
  EXPECT_EQ(seven->latestMessage, L"第二条");
  EXPECT_EQ(seven->typeName, L"类型7");
  EXPECT_EQ(centre->FindCategory(8)->recipientOrgId, 502);
  EXPECT_EQ(centre->TotalUnread(), 3);
  // The list and title wait for the next show.
  EXPECT_EQ(centre->GetTitleText(), L"新消息提醒 · ");

  MsgForm::Show(true, ui::UiPoint{1000, 1050}, false);
  EXPECT_TRUE(centre->IsWindowVisible());
  EXPECT_EQ(centre->GetTitleText(), L"新消息提醒 · 3");
  EXPECT_EQ(LabelText(centre, L"lb_title"), L"新消息提醒 · 3");
  auto* list = dynamic_cast<ui::ListBox*>(centre->FindControl(L"list"));
  ASSERT_EQ(list->GetCount(), 2u);
  // Two rows: 52 x 2 + 88 high, standing on the work area's bottom, centred on the anchor.
  const ui::UiRect r = centre->GetWindowRect();
  EXPECT_EQ(r.bottom, 1040);
  EXPECT_EQ(r.top, 1040 - 192);
  EXPECT_EQ(r.left + r.Width() / 2, 1000);
  bool found_seven = false;
  for (size_t i = 0; i < list->GetCount(); ++i) {
    ui::Control* row = list->GetItemAt(i);
    auto* name = dynamic_cast<ui::Label*>(row->FindSubControl(L"msgTypeName"));
    if (name && name->GetText() == L"类型7") {
      found_seven = true;
      EXPECT_EQ(dynamic_cast<ui::Label*>(row->FindSubControl(L"latestMsg"))->GetText(), L"第二条");
      EXPECT_EQ(dynamic_cast<ui::Label*>(row->FindSubControl(L"unreadCnt"))->GetText(), L"2");
    }
  }
  EXPECT_TRUE(found_seven);
}

TEST_F(MsgFormTest, ManyTypesKeepTheCentreWithinTheWorkAreaAndItsListScrolls) {
  OpenMainWindow();
  MsgForm* centre = CreateCentre();
  ASSERT_NE(centre, nullptr);
  // 25 types: 52 x 25 + 88 = 1388 pixels, more than the 1040 of the work area.
  for (int type = 1; type <= 25; ++type) MsgForm::OnNotifyMsg(Push(type, "消息"));
  MsgForm::Show(true, ui::UiPoint{1000, 1050}, false);
  const ui::UiRect r = centre->GetWindowRect();
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.bottom, 1040);
  centre->EnsureLayout();
  auto* list = dynamic_cast<ui::ListBox*>(centre->FindControl(L"list"));
  ASSERT_EQ(list->GetCount(), 25u);
  EXPECT_GT(list->GetScrollRange(), 0);
  // Scrolled to its end, the last row lies within the list.
  list->SetScrollPos(list->GetScrollRange());
  centre->EnsureLayout();
  EXPECT_LE(list->GetItemAt(24)->GetPos().bottom, list->GetPos().bottom);
  EXPECT_GE(list->GetItemAt(24)->GetPos().top, list->GetPos().top);
}

TEST_F(MsgFormTest, ATrayAtASideOfTheScreenKeepsTheCentreWithinTheWorkArea) {
  OpenMainWindow();
  MsgForm* centre = CreateCentre();
  ASSERT_NE(centre, nullptr);
  MsgForm::OnNotifyMsg(Push(7, "消息"));
  const ui::UiRect work = ui::GlobalManager::GetWorkArea();
  MsgForm::Show(true, ui::UiPoint{work.left + 5, work.bottom + 10}, false);
  EXPECT_EQ(centre->GetWindowRect().left, work.left);
  MsgForm::Show(true, ui::UiPoint{work.right - 5, work.bottom + 10}, false);
  EXPECT_EQ(centre->GetWindowRect().right, work.right);
}

TEST_F(MsgFormTest, TheBadgeGrowsWithTheCount) {
  struct {
    int count;
    const wchar_t* text;
    int width;
    const wchar_t* image;
  } const cases[] = {{9, L"9", 16, L"bk_unread_1"},
                     {10, L"10", 23, L"bk_unread_2"},
                     {98, L"98", 23, L"bk_unread_2"},
                     {99, L"99", 30, L"bk_unread_3"},
                     {100, L"99+", 30, L"bk_unread_3"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    std::unique_ptr<MsgForm::Item> item = MsgForm::Item::Create();
    ASSERT_NE(item, nullptr);
    MsgCategory record;
    record.unread = c.count;
    item->SetCategory(record);
    auto* badge = dynamic_cast<ui::Label*>(item->FindSubControl(L"unreadCnt"));
    EXPECT_EQ(badge->GetText(), c.text);
    EXPECT_EQ(badge->GetFixedWidth(), c.width);
    EXPECT_EQ(badge->GetFixedHeight(), 16);
    EXPECT_NE(badge->GetBkImage().find(c.image), std::wstring::npos);
  }
}

TEST_F(MsgFormTest, PushesTheListCannotReadAreLoggedAndNotCountedButStillNotify) {
  OpenMainWindow();
  MsgForm* centre = CreateCentre();
  ClientSettings::GetInstance().SetNotifyByMsgType(9, true);
  const char* unreadable[] = {R"({"msgTitle": "t", "msgContent": 5, "metadata": {"messageType": 9}})",
                              R"({"metadata": {"messageType": 9, "notify": "yes"}})",
                              R"({"metadata": {"messageType": 9, "messageTypeName": {"a": 1}}})"};
  for (const char* content : unreadable) MsgForm::OnNotifyMsg(Read(content));
  Pump();
  EXPECT_TRUE(centre->Categories().empty());
  EXPECT_EQ(centre->TotalUnread(), 0);
  EXPECT_NE(Log().find(std::string("parse msg  error:msg:") + unreadable[1]), std::string::npos);
  EXPECT_NE(NotifyForm::GetInstance(), nullptr);
  EXPECT_EQ(sounds_.size(), 3u);
  // Missing members read as defaults: still a message.
  MsgForm::OnNotifyMsg(Read("{}"));
  ASSERT_NE(centre->FindCategory(0), nullptr);
  EXPECT_EQ(centre->FindCategory(0)->unread, 1);
}

TEST_F(MsgFormTest, StatusUpdatesFromThePageSetCountsAndTheLastRemovalStopsFlashing) {
  FakeMainForm* main = OpenMainWindow();
  MsgForm* centre = CreateCentre();
  MsgForm::OnNotifyMsg(Push(1, "a"));
  MsgForm::OnNotifyMsg(Push(2, "b"));
  MsgForm::OnNotifyMsg(Push(3, "c"));
  ASSERT_TRUE(main->tray.IsFlashing());

  // Values of the wrong kind, or text that is not JSON, change nothing.
  MsgForm::OnMsgStatusUpdate(R"({"msgStatusList": [{"msgType": 1, "unreadCnt": "5"}]})");
  MsgForm::OnMsgStatusUpdate("nonsense");
  EXPECT_EQ(centre->TotalUnread(), 3);

  // Type 1 to 4 unread, type 2 read; type 3 is not listed and drops out of the total;
  // type 99 has no record.
  MsgForm::OnMsgStatusUpdate(
      R"({"msgStatusList": [{"msgType": 1, "unreadCnt": 9}, {"msgType": 1, "unreadCnt": 4},
                            {"msgType": 2, "unreadCnt": 0}, {"msgType": 99, "unreadCnt": 7}]})");
  EXPECT_EQ(centre->FindCategory(1)->unread, 4);
  EXPECT_EQ(centre->FindCategory(2), nullptr);
  EXPECT_EQ(centre->FindCategory(3)->unread, 1);
  EXPECT_EQ(centre->TotalUnread(), 4);
  EXPECT_TRUE(main->tray.IsFlashing());

  MsgForm::OnMsgStatusUpdate(R"({"msgStatusList": [{"msgType": 1, "unreadCnt": 0}, {"msgType": 3, "unreadCnt": 0}]})");
  EXPECT_TRUE(centre->Categories().empty());
  EXPECT_FALSE(main->tray.IsFlashing());
  EXPECT_FALSE(main->tray.icon().IsBlank());
}

TEST_F(MsgFormTest, ChoosingARowOpensItsNotificationPageAndEmptiesTheCentre) {
  FakeMainForm* main = OpenMainWindow();
  MsgForm* centre = CreateCentre();
  MsgForm::OnNotifyMsg(Push(12, "a", true, 777));
  MsgForm::Show(true, ui::UiPoint{500, 1050}, false);
  auto* list = dynamic_cast<ui::ListBox*>(centre->FindControl(L"list"));
  ASSERT_EQ(list->GetCount(), 1u);
  ASSERT_TRUE(list->GetItemAt(0)->Activate());

  const ClientSettings& settings = ClientSettings::GetInstance();
  ASSERT_EQ(jumps_.size(), 1u);
  EXPECT_EQ(jumps_[0], settings.Protocol() + "://" + settings.BaseDomain() + "/notification?type=12&tenant=777");
  EXPECT_TRUE(centre->Categories().empty());
  EXPECT_EQ(centre->GetTitleText(), L"新消息提醒 · ");
  EXPECT_FALSE(centre->IsWindowVisible());
  EXPECT_FALSE(main->tray.IsFlashing());

  // Nothing unread: the hover shows nothing.
  MsgForm::Show(true, ui::UiPoint{500, 1050}, false);
  EXPECT_FALSE(centre->IsWindowVisible());

  // "btn_close" destroys the centre; later pushes are no longer counted.
  centre->FindControl(L"btn_close")->Activate();
  ASSERT_TRUE(PumpUntil([] { return MsgForm::GetInstance() == nullptr; }));
  MsgForm::OnNotifyMsg(Push(12, "b"));
  EXPECT_EQ(MsgForm::GetInstance(), nullptr);
}

TEST_F(MsgFormTest, TheCategoryQueryFillsTheCentreFromTheWebApi) {
  UseWebApi();
  ApiResult login;
  ASSERT_TRUE(UserApi(manager()).wapLogin("13800000001", "a6e1cda5191d28d6446e507bea5fc7ba9d0be3ba", login));
  MsgForm::Show(false, std::nullopt, true);
  MsgForm* centre = MsgForm::GetInstance();
  ASSERT_NE(centre, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return centre->TotalUnread() > 0; }));
  // Types 1 (2 unread) and 3 (1 unread); type 2 has nothing unread.
  EXPECT_EQ(centre->TotalUnread(), 3);
  ASSERT_NE(centre->FindCategory(1), nullptr);
  EXPECT_EQ(centre->FindCategory(2), nullptr);
  ASSERT_NE(centre->FindCategory(3), nullptr);
  EXPECT_EQ(centre->FindCategory(1)->typeName, L"系统通知");
  EXPECT_EQ(centre->FindCategory(1)->recipientOrgId, 501);
  EXPECT_EQ(centre->FindCategory(1)->avatar, dir_.path() + "/avatars/notice.png");
  EXPECT_TRUE(fs::exists(centre->FindCategory(1)->avatar));
  EXPECT_EQ(centre->FindCategory(3)->avatar, "");  // the picture is missing on the server
  EXPECT_FALSE(centre->IsWindowVisible());
  // The notify switches per type come from the query.
  EXPECT_EQ(ClientSettings::GetInstance().FindNotifyByMsgType(1), true);
  EXPECT_EQ(ClientSettings::GetInstance().FindNotifyByMsgType(3), false);
}

TEST_F(MsgFormTest, AFailedCategoryQueryLeavesTheCentreEmpty) {
  UseWebApi();
  misbehave("saasmsgcenter.queryMessageCategoryList", R"({"mode": "error", "code": -100})");
  MsgForm::Show(false, std::nullopt, true);
  MsgForm* centre = MsgForm::GetInstance();
  ASSERT_NE(centre, nullptr);
  EXPECT_FALSE(PumpUntil([&] { return !centre->Categories().empty() || centre->TotalUnread() != 0; },
                         std::chrono::milliseconds(300)));
}

}  // namespace
}  // namespace notify_test
