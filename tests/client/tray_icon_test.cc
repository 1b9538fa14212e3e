// The main window's tray icon, headless (the kit's virtual tray puts the icon at
// (1880, 1048)-(1904, 1072)): flashing on the short timer, the hover that shows and hides
// the message centre, and the clicks.
#include "notify_fixture.h"

namespace notify_test {
namespace {

class TrayIconTest : public NotifyFixture {};

TEST_F(TrayIconTest, FlashesWhileAllowedAndStopsWithTheIconShown) {
  FakeMainForm* main = OpenMainWindow();
  ASSERT_NE(main, nullptr);
  ASSERT_TRUE(main->tray.IsAdded());
  StartTrayFlash();
  ASSERT_TRUE(main->tray.IsFlashing());
  // The icon goes blank and comes back on the timer.
  ASSERT_TRUE(PumpUntil([&] { return main->tray.icon().IsBlank(); }));
  ASSERT_TRUE(PumpUntil([&] { return !main->tray.icon().IsBlank(); }));
  ASSERT_TRUE(PumpUntil([&] { return main->tray.icon().IsBlank(); }));
  StopTrayFlash();
  EXPECT_FALSE(main->tray.IsFlashing());
  EXPECT_FALSE(main->tray.icon().IsBlank());
  EXPECT_FALSE(PumpUntil([&] { return main->tray.icon().IsBlank(); }, std::chrono::milliseconds(40)));

  // With the flashing switched off nothing flashes.
  SetSwitches(true, true, false);
  StartTrayFlash();
  EXPECT_FALSE(main->tray.IsFlashing());

  // Without a main window the calls do nothing.
  main->DestroyWindow();
  Pump();
  EXPECT_EQ(TrayIcon::GetMainTray(), nullptr);
  StartTrayFlash();
  StopTrayFlash();
}

TEST_F(TrayIconTest, RestingOnTheIconShowsTheCentreUntilThePointerLeavesBoth) {
  FakeMainForm* main = OpenMainWindow();
  MsgForm::Show(false, std::nullopt, false);
  MsgForm* centre = MsgForm::GetInstance();
  MsgForm::OnNotifyMsg(Push(4, "x"));

  const ui::UiPoint on_icon{1890, 1060};
  ui::GlobalManager::SetCursorPos(on_icon);
  main->tray.icon().OnMouse(ui::WM_MOUSEMOVE);
  ASSERT_TRUE(PumpUntil([&] { return centre->IsWindowVisible(); }));
  EXPECT_TRUE(main->tray.hover().IsHovering());
  EXPECT_EQ(main->tray.hover().GetIconRect(), (ui::UiRect{1880, 1048, 1904, 1072}));
  const ui::UiRect r = centre->GetWindowRect();
  // Centred on the pointer as far as the work area allows: an icon near the screen's
  // right edge puts the centre against that edge, above the icon.
  EXPECT_EQ(r.right, ui::GlobalManager::GetWorkArea().right);
  EXPECT_LE(r.left, on_icon.x);
  EXPECT_EQ(r.bottom, 1040);

  // Onto the centre: it stays over several checks.
  ui::GlobalManager::SetCursorPos(ui::UiPoint{r.left + 10, r.top + 10});
  EXPECT_FALSE(PumpUntil([&] { return !centre->IsWindowVisible() || !main->tray.hover().IsHovering(); },
                         std::chrono::milliseconds(60)));

  // Elsewhere: hidden at the next check, and the hover is over.
  ui::GlobalManager::SetCursorPos(ui::UiPoint{100, 100});
  ASSERT_TRUE(PumpUntil([&] { return !centre->IsWindowVisible(); }));
  EXPECT_FALSE(main->tray.hover().IsHovering());
  EXPECT_NE(MsgForm::GetInstance(), nullptr);
}

TEST_F(TrayIconTest, ClicksBringTheWindowBackAndOpenTheMenuAboveTheCursor) {
  FakeMainForm* main = OpenMainWindow();
  main->ShowWindow(false, false);
  main->tray.icon().OnMouse(ui::WM_LBUTTONDOWN);
  Pump();
  EXPECT_TRUE(main->IsWindowVisible());

  ui::GlobalManager::SetCursorPos(ui::UiPoint{1890, 1060});
  main->tray.icon().OnMouse(ui::WM_RBUTTONUP);
  Pump();
  ASSERT_EQ(menus_.size(), 1u);
  EXPECT_EQ(menus_[0].x, 1885);
  EXPECT_EQ(menus_[0].y, 930);

  // Another icon id is not ours.
  ui::Window::PostMessage(main->GetId(), kTrayIconMessage, 99, ui::WM_RBUTTONUP);
  Pump();
  EXPECT_EQ(menus_.size(), 1u);
}

}  // namespace
}  // namespace notify_test
