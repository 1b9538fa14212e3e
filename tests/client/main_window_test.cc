// The main window's tabs and keys, and how the window hides or goes.

#include <chrono>
#include <functional>

#include "client/browser/tab_id.h"
#include "client/browser/tab_strip_box.h"
#include "kit/base/string_util.h"
#include "kit/ui/button.h"
#include "kit/ui/keyboard.h"
#include "kit/ui/label.h"
#include "main_window_fixture.h"

namespace client_test {
namespace {

TEST(TabIdTest, MillisecondsSince1601InDecimal) {
  using std::chrono::milliseconds;
  EXPECT_EQ(TabIdAt(std::chrono::system_clock::time_point{}), "11644473600000");
  // A moment in this century: 14 digits.
  EXPECT_EQ(TabIdAt(std::chrono::system_clock::time_point{milliseconds(1797264000123LL)}), "13441737600123");
  EXPECT_EQ(NewTabId().size(), 14u);
  // Ids asked for faster than the clock ticks are still all different, and rising.
  std::vector<TabId> burst;
  for (int i = 0; i < 50; ++i) burst.push_back(NewTabId());
  for (size_t i = 1; i < burst.size(); ++i) EXPECT_LT(std::stoull(burst[i - 1]), std::stoull(burst[i])) << i;
}

TEST_F(MainWindowTest, FirstTabMakesTheMainWindowWithAHomeTab) {
  MultiBrowserForm* form = OpenMainWindow("100", L"https://app.test/home");
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->GetWindowClassName(), L"MultiBrowserForm");
  EXPECT_TRUE(form->IsWindowVisible());
  EXPECT_EQ(form->FindBrowserBox("100"), form->GetActiveBox());
  BrowserTabItem* home = form->FindTabItem("100");
  ASSERT_NE(home, nullptr);
  EXPECT_TRUE(home->IsHomeTab());
  EXPECT_FALSE(home->GetCloseButton()->IsVisible());
  EXPECT_FALSE(home->GetCloseButton()->IsEnabled());
  EXPECT_TRUE(home->GetHomeIcon()->IsVisible());
  EXPECT_EQ(home->GetHomeIcon()->GetState(), ui::ControlState::kPushed);

  // Further tabs open in the same window, with a close button, and become active.
  BrowserBox* second = form->AddBrowserTab("200", L"https://app.test/orders");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->GetWindow(), form);
  EXPECT_EQ(ui::Window::GetAllWindows().size(), 1u);
  EXPECT_EQ(TabNames(form), (std::vector<std::wstring>{L"100", L"200"}));
  EXPECT_EQ(form->GetActiveBox(), second);
  BrowserTabItem* item = form->FindTabItem("200");
  EXPECT_FALSE(item->IsHomeTab());
  EXPECT_TRUE(item->GetCloseButton()->IsVisible());
  EXPECT_EQ(item->GetNameLabel()->GetState(), ui::ControlState::kPushed);
  EXPECT_EQ(home->GetNameLabel()->GetState(), ui::ControlState::kNormal);
  EXPECT_EQ(home->GetHomeIcon()->GetState(), ui::ControlState::kNormal);
}

TEST_F(MainWindowTest, DuplicateIdsAndOpenAddressesOpenNothing) {
  MultiBrowserForm* form = OpenMainWindow("100", L"https://app.test/home");
  ASSERT_NE(form, nullptr);
  BrowserBox* orders = form->AddBrowserTab("200", L"https://app.test/orders");
  ReportAddress(form->FindBrowserBox("100"), L"https://app.test/home?tab=1");
  ReportAddress(orders, L"https://app.test/orders/list");

  // Same id: refused (two requests within one clock tick).
  EXPECT_EQ(form->AddBrowserTab("200", L"https://app.test/other"), nullptr);
  // A part of an open tab's address selects that tab instead.
  EXPECT_EQ(form->AddBrowserTab("300", L"https://app.test/home"), nullptr);
  EXPECT_EQ(form->GetActiveBox(), form->FindBrowserBox("100"));
  EXPECT_EQ(form->GetActiveTabItem(), form->FindTabItem("100"));
  EXPECT_EQ(form->GetTabList()->GetCurSel(), 0);
  EXPECT_EQ(form->FindBrowserBox("300"), nullptr);
  EXPECT_EQ(TabNames(form), (std::vector<std::wstring>{L"100", L"200"}));
  // Matching is case-sensitive.
  EXPECT_NE(form->AddBrowserTab("400", L"https://app.test/ORDERS"), nullptr);
}

TEST_F(MainWindowTest, AnOpenTabStandsInOnlyForAnAddressOfItsOwnOrigin) {
  MultiBrowserForm* form = OpenMainWindow("100", L"https://app.test/home");
  ASSERT_NE(form, nullptr);
  const std::wstring wanted = L"https://app.test/orders/1";
  struct Row {
    const char* name;
    std::wstring shown;  // what the open tab shows; each contains `wanted`
    bool reused;
  };
  const Row rows[] = {
      {"the address itself", L"https://app.test/orders/1", true},
      {"a longer address of the origin", L"https://app.test/orders/1?page=2", true},
      {"the origin with its default port written out", L"https://app.test:443/?u=https://app.test/orders/1", true},
      {"a foreign page with the address in its query", L"https://evil.test/?next=https://app.test/orders/1", false},
      {"a foreign page with the address in its path", L"https://evil.test/https://app.test/orders/1", false},
      {"a host that begins like the service's", L"https://app.test.evil.test/?u=https://app.test/orders/1", false},
      {"the service's host over http", L"http://app.test/?u=https://app.test/orders/1", false},
      {"the service's host on another port", L"https://app.test:8443/?u=https://app.test/orders/1", false},
      {"a local file", L"file:///tmp/x?https://app.test/orders/1", false},
      // The engine loads evil.test here; other parsers read the host after the "@".
      {"a foreign host before a backslash", L"https://evil.test\\@app.test/?u=https://app.test/orders/1", false},
  };
  int next_id = 200;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string shown_id = std::to_string(next_id++);
    BrowserBox* shown = form->AddBrowserTab(shown_id, L"https://app.test/placeholder");
    ASSERT_NE(shown, nullptr);
    ReportAddress(shown, row.shown);
    form->SelectBrowserTab("100");

    const std::string wanted_id = std::to_string(next_id++);
    BrowserBox* opened = form->AddBrowserTab(wanted_id, wanted);
    if (row.reused) {
      EXPECT_EQ(opened, nullptr);
      EXPECT_EQ(form->GetActiveBox(), shown);
    } else {
      ASSERT_NE(opened, nullptr);
      EXPECT_EQ(form->GetActiveBox(), opened);
      form->CloseBrowserTab(wanted_id);
    }
    form->CloseBrowserTab(shown_id);
    Pump();
    EXPECT_EQ(TabNames(form), std::vector<std::wstring>{L"100"});
  }
}

TEST_F(MainWindowTest, TitleChangesReachTheHeader) {
  MultiBrowserForm* form = OpenMainWindow("100", L"https://app.test/home");
  ASSERT_NE(form, nullptr);
  BrowserBox* box = form->FindBrowserBox("100");
  box->GetCefControl()->OnTitleChange(nullptr, CefString(std::wstring(L"销售订单")));
  EXPECT_EQ(box->GetTitle(), L"销售订单");
  EXPECT_EQ(form->FindTabItem("100")->GetNameLabel()->GetText(), L"销售订单");
  EXPECT_EQ(form->FindTabItem("100")->GetToolTipText(), L"销售订单");
}

// A page's new window becomes a tab of the window that holds the page, 100 ms later; the
// engine's own window is refused. An address an open tab shows selects that tab.
TEST_F(MainWindowTest, APagePopupOpensAsATabOfItsWindow) {
  MultiBrowserForm* form = OpenMainWindow("100", L"https://app.test/home");
  ASSERT_NE(form, nullptr);
  BrowserBox* home = form->FindBrowserBox("100");
  ReportAddress(home, L"https://app.test/home");
  auto popup = [home](const std::wstring& url) {
    CefPopupFeatures features;
    CefWindowInfo info;
    CefRefPtr<CefClient> client;
    CefBrowserSettings settings;
    bool no_script_access = false;
    return home->GetCefControl()->OnBeforePopup(nullptr, nullptr, CefString(url), CefString(),
                                                 WOD_NEW_FOREGROUND_TAB, true, features, info, client, settings,
                                                 &no_script_access);
  };
  EXPECT_FALSE(popup(L"https://app.test/orders/7"));
  EXPECT_EQ(form->GetBoxCount(), 1) << "not at once";
  ASSERT_TRUE(PumpUntil([form] { return form->GetBoxCount() == 2; }));
  EXPECT_EQ(ui::Window::GetAllWindows().size(), 1u);
  EXPECT_NE(form->GetActiveBox(), home);

  EXPECT_FALSE(popup(L"https://app.test/home"));
  ASSERT_TRUE(PumpUntil([form, home] { return form->GetActiveBox() == home; }));
  EXPECT_EQ(form->GetBoxCount(), 2);
}

TEST_F(MainWindowTest, ClosingTabsSelectsTheNextAndTheLastOneHidesTheWindow) {
  ClearQuit();
  MultiBrowserForm* form = OpenMainWindow("100", L"https://app.test/a");
  ASSERT_NE(form, nullptr);
  form->AddBrowserTab("200", L"https://app.test/b");
  form->AddBrowserTab("300", L"https://app.test/c");
  form->SelectBrowserTab("200");
  form->GetTabList()->SelectItem(1, true);

  // Closing the active middle tab selects the one now at its place.
  form->CloseBrowserTab("200");
  EXPECT_EQ(TabNames(form), (std::vector<std::wstring>{L"100", L"300"}));
  EXPECT_EQ(form->FindBrowserBox("200"), nullptr);
  EXPECT_EQ(form->GetActiveBox(), form->FindBrowserBox("300"));
  EXPECT_EQ(form->GetActiveTabItem(), form->FindTabItem("300"));
  // Unknown and empty ids change nothing.
  form->CloseBrowserTab("999");
  form->CloseBrowserTab("");
  EXPECT_EQ(form->GetBoxCount(), 2);

  // Esc closes the active tab, the home tab too. The last one goes with its page and
  // hides the window, which lives on in the tray: nothing asks for the end of the client.
  form->SendMessage(ui::WM_KEYDOWN, ui::VK_ESCAPE, 0);
  EXPECT_EQ(form->GetActiveBox(), form->FindBrowserBox("100"));
  form->SendMessage(ui::WM_KEYDOWN, ui::VK_ESCAPE, 0);
  EXPECT_EQ(form->GetBoxCount(), 0);
  EXPECT_TRUE(TabNames(form).empty());
  EXPECT_EQ(form->FindBrowserBox("100"), nullptr) << "the last tab's page stays behind";
  EXPECT_EQ(form->GetActiveBox(), nullptr);
  EXPECT_TRUE(PumpUntil([form] { return !form->IsWindowVisible(); }));
  EXPECT_FALSE(PumpUntil([] { return QuitRequested(); }, std::chrono::milliseconds(20)));
  EXPECT_EQ(ui::Window::FindWindowByClass(L"MultiBrowserForm"), form);

  // Leaving through a menu now still ends the client.
  form->SetQuitting(true);
  form->Close(1);
  EXPECT_TRUE(PumpUntil([] { return MultiBrowserForm::GetMainForm() == nullptr; }));
  EXPECT_TRUE(PumpUntil([] { return QuitRequested(); }));
  ClearQuit();
}

// Every road that brings the window back after its last tab closed shows a fresh home
// tab with the keyboard in its page; a tab opened then is an ordinary one.
TEST_F(MainWindowTest, AfterTheLastTabTheWindowComesBackWithAFreshHomeTab) {
  MultiBrowserForm* form = OpenMainWindow("100", L"https://app.test/a");
  ASSERT_NE(form, nullptr);
  const struct {
    const char* road;
    std::function<void()> show;
    int own_tabs;  // the road's own tabs besides the home tab
  } roads[] = {
      {"the tray icon or the tray menu's open", [form] { form->ShowWindow(true, true); }, 0},
      {"another start of the client", [form] { form->SendMessage(kActivateMessage); }, 0},
      {"a jump from a message", [] { MultiBrowserForm::OnJumpUrl("https://app.test/jump"); }, 1},
  };
  for (const auto& road : roads) {
    SCOPED_TRACE(road.road);
    form->SendMessage(ui::WM_KEYDOWN, ui::VK_ESCAPE, 0);
    ASSERT_EQ(form->GetBoxCount(), 0);
    ASSERT_TRUE(PumpUntil([form] { return !form->IsWindowVisible(); }));

    road.show();
    EXPECT_TRUE(form->IsWindowVisible());
    ASSERT_EQ(form->GetBoxCount(), 1) << "at once";
    auto* home = dynamic_cast<BrowserTabItem*>(form->GetTabList()->GetItemAt(0));
    ASSERT_NE(home, nullptr);
    EXPECT_TRUE(home->IsHomeTab());
    EXPECT_FALSE(home->GetCloseButton()->IsVisible());
    BrowserBox* home_box = form->FindBrowserBox(home->GetTabId());
    ASSERT_NE(home_box, nullptr);
    EXPECT_EQ(form->GetActiveBox(), home_box);
    EXPECT_EQ(form->GetFocusControl(), home_box->GetCefControl());

    // The help button's tab (and a jump's) has a close button of its own.
    form->FindControl(L"btn_help")->Activate();
    ASSERT_TRUE(PumpUntil([&] { return form->GetBoxCount() == 2 + road.own_tabs; }));
    const std::vector<std::wstring> names = TabNames(form);
    for (size_t i = 1; i < names.size(); ++i) {
      BrowserTabItem* item = form->FindTabItem(nbase::UTF16ToUTF8(names[i]));
      ASSERT_NE(item, nullptr);
      EXPECT_FALSE(item->IsHomeTab()) << i;
      EXPECT_TRUE(item->GetCloseButton()->IsVisible()) << i;
      form->CloseBrowserTab(item->GetTabId());
    }
    ASSERT_EQ(form->GetActiveBox(), home_box);
  }
}

// A window hidden by its close button, or by the closing of its last tab, comes back
// with the keyboard in the shown tab's page: Enter then does not hide it again.
TEST_F(MainWindowTest, TheKeyboardIsInThePageWhenTheWindowComesBack) {
  MultiBrowserForm* form = OpenMainWindow("100", L"https://app.test/a");
  ASSERT_NE(form, nullptr);
  form->AddBrowserTab("200", L"https://app.test/b");
  ui::Control* close = form->FindControl(L"btn_close");
  for (const bool last_tab : {false, true}) {
    SCOPED_TRACE(last_tab ? "after the last tab" : "after the close button");
    if (last_tab) {
      form->SetFocusControl(form->FindTabItem("200")->GetCloseButton(), true);
      form->DeliverKey(ui::WM_KEYDOWN, ui::VK_RETURN, 0);
      ASSERT_EQ(form->GetBoxCount(), 1);
      form->SendMessage(ui::WM_KEYDOWN, ui::VK_ESCAPE, 0);
      ASSERT_EQ(form->GetBoxCount(), 0);
    } else {
      form->SetFocusControl(close, true);
      form->DeliverKey(ui::WM_KEYDOWN, ui::VK_RETURN, 0);
    }
    ASSERT_TRUE(PumpUntil([form] { return !form->IsWindowVisible(); }));
    form->ShowWindow(true, true);
    ASSERT_NE(form->GetActiveBox(), nullptr);
    EXPECT_EQ(form->GetFocusControl(), form->GetActiveBox()->GetCefControl());
    form->DeliverKey(ui::WM_KEYDOWN, ui::VK_RETURN, 0);
    EXPECT_FALSE(PumpUntil([form] { return !form->IsWindowVisible(); }, std::chrono::milliseconds(20)));
  }
}

TEST_F(MainWindowTest, CtrlTabWalksTheTabsCtrlShiftTabWalksBackAndBothWrap) {
  MultiBrowserForm* form = OpenMainWindow("100", L"https://app.test/a");
  ASSERT_NE(form, nullptr);
  form->SendMessage(ui::WM_KEYDOWN, ui::VK_TAB, ui::kKeyStateControl);  // one tab: reselected
  EXPECT_EQ(form->GetActiveBox(), form->FindBrowserBox("100"));
  form->AddBrowserTab("200", L"https://app.test/b");
  form->AddBrowserTab("300", L"https://app.test/c");
  const std::pair<ui::LPARAM, std::string> steps[] = {
      {ui::kKeyStateControl, "100"}, {ui::kKeyStateControl, "200"}, {0, "200"}, {ui::kKeyStateControl, "300"},
      {ui::kKeyStateControl | ui::kKeyStateShift, "200"}, {ui::kKeyStateControl | ui::kKeyStateShift, "100"},
      {ui::kKeyStateControl | ui::kKeyStateShift, "300"}, {ui::kKeyStateShift, "300"}};
  for (const auto& [modifiers, expected] : steps) {
    form->SendMessage(ui::WM_KEYDOWN, ui::VK_TAB, modifiers);
    EXPECT_EQ(form->GetActiveBox(), form->FindBrowserBox(expected)) << expected;
    EXPECT_EQ(form->GetActiveTabItem()->GetName(), nbase::UTF8ToUTF16(expected));
    // The selected tab's page has the keyboard focus.
    EXPECT_EQ(form->GetFocusControl(), form->FindBrowserBox(expected)->GetCefControl()) << expected;
  }
}

TEST_F(MainWindowTest, OverflowingStripShowsItsScrollAndListButtons) {
  MultiBrowserForm* form = OpenMainWindow("100", L"https://app.test/a");
  ASSERT_NE(form, nullptr);
  auto shown = [form] {
    std::vector<bool> visible;
    for (const wchar_t* name : {L"btn_tab_scroll_left", L"btn_tab_scroll_right", L"btn_tab_list"}) {
      visible.push_back(form->FindControl(name)->IsVisible());
    }
    return visible;
  };
  form->EnsureLayout();
  EXPECT_EQ(shown(), (std::vector<bool>{false, false, false}));
  for (int i = 1; i <= 11; ++i) {
    form->AddBrowserTab(std::to_string(100 + i), L"https://app.test/" + std::to_wstring(i));
    form->EnsureLayout();
  }
  EXPECT_EQ(shown(), (std::vector<bool>{true, true, true}));
  // The last tab, just opened, is in view.
  const ui::UiRect strip = form->GetTabStrip()->GetPos();
  const ui::UiRect last = form->FindTabItem("111")->GetPos();
  EXPECT_GE(last.left, strip.left);
  EXPECT_LE(last.right, strip.right);
  // The list of all tabs: one line per tab, within the work area (it scrolls beyond);
  // a line selects its tab.
  for (int i = 12; i <= 60; ++i) {
    form->AddBrowserTab(std::to_string(100 + i), L"https://app.test/" + std::to_wstring(i));
  }
  form->FindControl(L"btn_tab_list")->Activate();
  ui::Window* list = ui::Window::FindWindowByClass(L"TabListMenu");
  ASSERT_NE(list, nullptr);
  EXPECT_LE(list->GetWindowRect().Height(), ui::GlobalManager::GetWorkArea().Height());
  auto* entries = dynamic_cast<ui::Box*>(list->FindControl(L"tab_list_entries"));
  ASSERT_NE(entries, nullptr);
  ASSERT_EQ(entries->GetCount(), 61u);
  list->EnsureLayout();
  EXPECT_GT(entries->GetScrollRange(), 0);
  entries->GetItemAt(3)->Activate();
  EXPECT_EQ(form->GetActiveBox(), form->FindBrowserBox("103"));
  EXPECT_EQ(form->GetActiveTabItem(), form->FindTabItem("103"));
  EXPECT_TRUE(PumpUntil([] { return ui::Window::FindWindowByClass(L"TabListMenu") == nullptr; }))
      << "the list closes after the pick";
  for (int i = 60; i >= 12; --i) form->CloseBrowserTab(std::to_string(100 + i));

  // Closing tabs until the rest fit hides the buttons again.
  for (int i = 11; i >= 3; --i) {
    form->CloseBrowserTab(std::to_string(100 + i));
    form->EnsureLayout();
  }
  EXPECT_EQ(shown(), (std::vector<bool>{false, false, false}));
}

TEST_F(MainWindowTest, CloseHidesButLeavingDestroys) {
  MultiBrowserForm* form = OpenMainWindow("100", L"https://app.test/a");
  ASSERT_NE(form, nullptr);
  // The title bar's close and the caption's close button only hide the window.
  form->Close(0);
  Pump();
  EXPECT_FALSE(form->IsWindowVisible());
  EXPECT_EQ(MultiBrowserForm::GetMainForm(), form);
  form->SendMessage(kActivateMessage);
  EXPECT_TRUE(form->IsWindowVisible());
  form->FindControl(L"btn_close")->Activate();
  EXPECT_FALSE(form->IsWindowVisible());
  EXPECT_EQ(form->GetBoxCount(), 1);

  // Quitting lets the close through: the tabs are torn down and the reference cleared.
  ClearQuit();
  form->SetQuitting(true);
  form->Close(1);
  EXPECT_TRUE(PumpUntil([] { return MultiBrowserForm::GetMainForm() == nullptr; }));
  EXPECT_EQ(ui::Window::FindWindowByClass(L"MultiBrowserForm"), nullptr);
  EXPECT_TRUE(PumpUntil([] { return QuitRequested(); }));
  ClearQuit();
}

TEST_F(MainWindowTest, KeysAndButtonsOpenTabsLater) {
  MultiBrowserForm* form = OpenMainWindow("100", L"https://app.test/a");
  ASSERT_NE(form, nullptr);
  form->SendMessage(ui::WM_KEYDOWN, 'K', ui::kKeyStateControl);
  EXPECT_EQ(form->GetBoxCount(), 1);  // not at once
  EXPECT_TRUE(PumpUntil([form] { return form->GetBoxCount() == 2; }));
  EXPECT_NE(form->GetActiveBox()->GetId(), "100");

  // OnJumpUrl shows a hidden main window and opens the address, also when it comes in the
  // same millisecond as the tab before.
  form->ShowWindow(false, false);
  MultiBrowserForm::OnJumpUrl("https://app.test/notification?type=3");
  EXPECT_TRUE(form->IsWindowVisible());
  EXPECT_TRUE(PumpUntil([form] { return form->GetBoxCount() == 3; }));
}

TEST(MainWindowSizeTest, StartsMaximisedOnSmallOrHighlyScaledDisplays) {
  const struct {
    int physical, monitor;
    bool maximised;
  } cases[] = {{1920, 1280, true}, {1920, 1920, false}, {1920, 1536, false}, {1366, 1366, false}, {1024, 1024, true}};
  for (const auto& c : cases) {
    EXPECT_EQ(MultiBrowserForm::ShouldStartMaximized(c.physical, c.monitor), c.maximised)
        << c.physical << "/" << c.monitor;
  }
}

}  // namespace
}  // namespace client_test
