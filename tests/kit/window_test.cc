#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <vector>
#include <thread>

#include "kit/base/string_util.h"
#include "kit/ui/keyboard.h"
#include "kit/ui/button.h"
#include "kit/ui/label.h"
#include "kit/ui/list_box.h"
#include "kit/ui/option.h"
#include "kit/ui_comp/menu_wnd.h"
#include "kit/ui_comp/msg_box.h"
#include "kit_fixture.h"

namespace kit_test {
namespace {

constexpr char kButtons[] = R"(<Window size="300,200"><VBox name="root">
  <HBox name="row">
    <Button name="ok" text="OK"/>
    <Button name="off" enabled="false"/>
    <Button name="hidden" visible="false"/>
    <Button name="stopper"/>
    <Button name="closebtn"/>
  </HBox>
  <HBox name="hidden_row" visible="false"><Button name="inside_hidden"/></HBox>
  <Option name="o1" group="g"/><Option name="o2" group="g" selected="true"/><CheckBox name="cb"/>
  <ListBox name="list"><ListContainerElement name="r0"/><ListContainerElement name="r1"/></ListBox>
</VBox></Window>)";

using WindowTest = KitFixture;

TEST_F(WindowTest, ClicksBubbleToTheWindowUnlessStoppedOrRefused) {
  WriteSkin("t/b.xml", kButtons);
  TestForm* form = OpenForm(L"t", L"b.xml");
  ASSERT_NE(form, nullptr);
  std::vector<std::string> at_root, at_row;
  form->GetRoot()->AttachBubbledEvent(ui::kEventClick, [&](const ui::EventArgs& a) {
    at_root.push_back(nbase::UTF16ToUTF8(a.pSender->GetName()));
    return true;
  });
  form->FindControl(L"row")->AttachBubbledEvent(ui::kEventClick, [&](const ui::EventArgs& a) {
    at_row.push_back(nbase::UTF16ToUTF8(a.pSender->GetName()));
    return true;
  });
  form->FindControl(L"stopper")->AttachClick([](const ui::EventArgs&) { return false; });

  struct Row {
    const wchar_t* name;
    bool taken;
    bool reaches_root;
  };
  const Row rows[] = {
      {L"ok", true, true},          {L"off", false, false},          {L"hidden", false, false},
      {L"inside_hidden", false, false}, {L"stopper", true, false}, {L"o1", true, true},
      {L"r1", true, true},
  };
  for (const auto& row : rows) {
    at_root.clear();
    EXPECT_EQ(form->FindControl(row.name)->Activate(), row.taken) << nbase::UTF16ToUTF8(row.name);
    EXPECT_EQ(at_root.size(), row.reaches_root ? 1u : 0u) << nbase::UTF16ToUTF8(row.name);
  }
  EXPECT_EQ(at_row, (std::vector<std::string>{"ok"}));

  // Groups, check boxes and lists keep their selection rules.
  auto* o1 = dynamic_cast<ui::Option*>(form->FindControl(L"o1"));
  auto* o2 = dynamic_cast<ui::Option*>(form->FindControl(L"o2"));
  EXPECT_TRUE(o1->IsSelected());
  EXPECT_FALSE(o2->IsSelected());
  auto* cb = dynamic_cast<ui::CheckBox*>(form->FindControl(L"cb"));
  cb->Activate();
  EXPECT_TRUE(cb->IsSelected());
  cb->Activate();
  EXPECT_FALSE(cb->IsSelected());
  EXPECT_EQ(dynamic_cast<ui::ListBox*>(form->FindControl(L"list"))->GetCurSel(), 1);

  // The kit's own close button closes with IDOK once the loop runs.
  const ui::Window::Id id = form->GetId();
  form->FindControl(L"closebtn")->Activate();
  EXPECT_NE(ui::Window::FromId(id), nullptr);
  Pump();
  EXPECT_EQ(ui::Window::FromId(id), nullptr);
}

TEST_F(WindowTest, AHandlerThatDestroysItsWindowEndsTheEventSafely) {
  WriteSkin("t/b.xml", kButtons);
  TestForm* form = OpenForm(L"t", L"b.xml");
  bool bubbled = false;
  form->GetRoot()->AttachBubbledEvent(ui::kEventClick, [&](const ui::EventArgs&) { return bubbled = true; });
  form->FindControl(L"ok")->AttachClick([form](const ui::EventArgs&) {
    form->GetRoot()->RemoveAll();  // the sender is gone from here on
    return true;
  });
  EXPECT_TRUE(form->FindControl(L"ok")->Activate());
  EXPECT_FALSE(bubbled);
}

TEST_F(WindowTest, MessagesPostedFromAnotherThreadArriveInOrderAndAreDroppedOnceTheWindowIsGone) {
  WriteSkin("t/b.xml", kButtons);
  TestForm* form = OpenForm(L"t", L"b.xml");
  const ui::Window::Id id = form->GetId();
  std::thread sender([id] {
    for (ui::WPARAM i = 0; i < 100; ++i) ui::Window::PostMessage(id, ui::WM_USER + 100, i);
  });
  sender.join();
  ASSERT_TRUE(PumpUntil([&] { return form->messages.size() == 100; }));
  for (ui::WPARAM i = 0; i < 100; ++i) ASSERT_EQ(form->messages[i].second, i);

  // Queued before the close, handled after it: dropped, no crash.
  form->Close(ui::IDOK);
  EXPECT_TRUE(ui::Window::PostMessage(id, ui::WM_USER + 101));
  Pump();
  EXPECT_EQ(ui::Window::FromId(id), nullptr);
  std::atomic<bool> posted{true};
  std::thread late([&] { posted = ui::Window::PostMessage(id, ui::WM_USER + 101); });
  late.join();
  EXPECT_FALSE(posted);
  Pump();
}

TEST_F(WindowTest, WorkAfterTheFirstPaintWaitsForTheWindowToBeShownAndDiesWithIt) {
  WriteSkin("t/b.xml", kButtons);
  auto* form = ui::MakeWindow<TestForm>(L"t", L"b.xml");
  ASSERT_TRUE(form->Create(nullptr, L"", {}));
  std::vector<std::string> ran;
  form->WhenFirstPainted([&] { ran.push_back("before"); });
  Pump();
  EXPECT_TRUE(ran.empty()) << "not shown, not painted";

  form->ShowWindow();
  // Never inside the paint itself: in a later task.
  EXPECT_TRUE(ran.empty());
  ASSERT_TRUE(PumpUntil([&] { return ran.size() == 1; }));
  form->WhenFirstPainted([&] { ran.push_back("after"); });
  EXPECT_EQ(ran.size(), 1u);
  ASSERT_TRUE(PumpUntil([&] { return ran.size() == 2; }));
  EXPECT_EQ(ran, (std::vector<std::string>{"before", "after"}));

  // Asked for, then the window goes before the task runs: it is dropped.
  form->WhenFirstPainted([&] { ran.push_back("gone"); });
  form->DestroyWindow();
  Pump();
  EXPECT_EQ(ran.size(), 2u);
}

// Checked builds only (the tests' build is one): a UI-only entry point of a window or of
// one of its controls, called from another thread, ends the process with a line naming
// the entry point; posting to the window is the road that works.
TEST_F(WindowTest, UiOnlyCallsFromAnotherThreadAreStoppedWhilePostedOnesPass) {
  WriteSkin("t/b.xml", kButtons);
  TestForm* form = OpenForm(L"t", L"b.xml");
  ui::Control* ok = form->FindControl(L"ok");
  ASSERT_NE(ok, nullptr);
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_DEATH(std::thread([form] { form->ShowWindow(false); }).join(), "ShowWindow called off its thread");
  EXPECT_DEATH(std::thread([ok] { ok->SetVisible(false); }).join(), "SetVisible called off its thread");
  const ui::Window::Id id = form->GetId();
  std::thread([id] { ui::Window::PostMessage(id, ui::WM_USER + 7); }).join();
  ASSERT_TRUE(PumpUntil([&] { return !form->messages.empty(); }));
  ok->SetVisible(false);
  EXPECT_FALSE(ok->IsVisible());
}

TEST_F(WindowTest, TimersTickUntilKilled) {
  WriteSkin("t/b.xml", kButtons);
  TestForm* form = OpenForm(L"t", L"b.xml");
  form->SetTimer(7, 2);
  ASSERT_TRUE(PumpUntil([&] { return form->messages.size() >= 3; }));
  form->KillTimer(7);
  const size_t ticks = form->messages.size();
  EXPECT_FALSE(PumpUntil([&] { return form->messages.size() != ticks; }, std::chrono::milliseconds(20)));
  EXPECT_EQ(form->messages[0], (std::pair<ui::UINT, ui::WPARAM>{ui::WM_TIMER, 7}));
}

TEST_F(WindowTest, MessageBoxIsModalByHandAndReportsItsResult) {
  WriteSkin("t/b.xml", kButtons);
  TestForm* owner = OpenForm(L"t", L"b.xml");
  struct Row {
    const wchar_t* button;
    ui_comp::MsgBoxRet expected;
  };
  for (const Row& row : {Row{L"btn_yes", ui_comp::MB_YES}, Row{L"btn_no", ui_comp::MB_NO},
                         Row{L"closebtn", ui_comp::MB_NO}}) {
    SCOPED_TRACE(nbase::UTF16ToUTF8(row.button));
    int calls = 0;
    ui_comp::MsgBoxRet result = ui_comp::MB_NO;
    bool owner_enabled_in_callback = false;
    auto* box = ui_comp::ShowMsgBox(
        owner,
        [&](ui_comp::MsgBoxRet r) {
          ++calls;
          result = r;
          owner_enabled_in_callback = owner->IsWindowEnabled();
        },
        L"下载文件失败或MD5校验失败，请稍后重试！", false, L"提示", false, L"STRING_OK", true, L"STRING_CANCEL", true);
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(owner->IsWindowEnabled());
    EXPECT_EQ(ui::Window::FindWindowByClass(L"MsgBox"), box);
    EXPECT_EQ(dynamic_cast<ui::Label*>(box->FindControl(L"btn_yes"))->GetText(), L"确定");
    EXPECT_EQ(dynamic_cast<ui::Label*>(box->FindControl(L"title"))->GetText(), L"提示");
    EXPECT_EQ(box->GetTitle(), L"提示");
    ASSERT_TRUE(box->FindControl(row.button)->Activate());
    ASSERT_TRUE(PumpUntil([&] { return calls > 0; }));
    Pump();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(result, row.expected);
    EXPECT_TRUE(owner_enabled_in_callback);
    EXPECT_TRUE(owner->IsWindowEnabled());
    EXPECT_TRUE(owner->HasFocus());
    EXPECT_EQ(ui::Window::FindWindowByClass(L"MsgBox"), nullptr);
  }
}

TEST_F(WindowTest, MessageBoxWithoutASecondButtonHidesIt) {
  auto* box = ui_comp::ShowMsgBox(nullptr, nullptr, L"text", false, L"提示", false);
  ASSERT_NE(box, nullptr);
  EXPECT_FALSE(box->FindControl(L"btn_no")->IsVisible());
  EXPECT_FALSE(box->FindControl(L"btn_no")->Activate());
}

TEST_F(WindowTest, AMenuDeliversItsItemClickAndClosesOnAChoiceOnEscAndOnLosingTheFocus) {
  WriteSkin("menu/m.xml", R"(<Window size="160,80"><VBox><Button name="exit" class="menu_item" textid="STRING_MENU_EXIT"/>
      <Button name="open" class="menu_item"/></VBox></Window>)");
  class Menu : public ui_comp::CMenuWnd {
   public:
    using CMenuWnd::CMenuWnd;
    void InitWindow() override {
      // Stops the click, as the client's menus do: the menu closes all the same.
      GetRoot()->AttachBubbledEvent(ui::kEventClick, ToWeakCallback([this](const ui::EventArgs& a) {
        clicked = a.pSender->GetName();
        return false;
      }));
    }
    std::wstring clicked;
  };
  struct Row {
    const char* how;
    std::function<void(Menu*)> act;
    const wchar_t* clicked;
  };
  const Row rows[] = {
      {"an item chosen", [](Menu* m) { m->FindControl(L"open")->Activate(); }, L"open"},
      {"Down twice and Enter", [](Menu* m) {
         m->DeliverKey(ui::WM_KEYDOWN, ui::VK_DOWN, 0);
         m->DeliverKey(ui::WM_KEYDOWN, ui::VK_DOWN, 0);
         m->DeliverKey(ui::WM_KEYDOWN, ui::VK_RETURN, 0);
       }, L"open"},
      {"Esc", [](Menu* m) { EXPECT_FALSE(m->DeliverKey(ui::WM_KEYDOWN, ui::VK_ESCAPE, 0)); }, L""},
      {"focus lost", [](Menu* m) { m->OnViewFocusChanged(false); }, L""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.how);
    auto* menu = ui::MakeWindow<Menu>(nullptr, ui::UiPoint{1900, 10}, L"m.xml");
    ASSERT_TRUE(menu->Popup());
    EXPECT_TRUE(menu->IsWindowVisible());
    EXPECT_EQ(menu->GetWindowRect().left, 1920 - 160);  // kept on the work area
    EXPECT_EQ(dynamic_cast<ui::Label*>(menu->FindControl(L"exit"))->GetText(), L"退出");
    const ui::Window::Id id = menu->GetId();
    row.act(menu);
    EXPECT_EQ(menu->clicked, row.clicked);
    EXPECT_TRUE(PumpUntil([&] { return ui::Window::FromId(id) == nullptr; }));
  }
}

constexpr char kDialog[] = R"(<Window size="300,260"><VBox>
  <HBox height="30"><Label text="caption"/><Button name="closebtn" width="30"/></HBox>
  <RichEdit name="first" height="30"/>
  <Control name="page_host" height="10"/>
  <TabBox name="pages" height="30" selectedid="0"><RichEdit name="shown_page"/><RichEdit name="other_page"/></TabBox>
  <Button name="off" enabled="false" height="20"/>
  <Button name="gone" visible="false" height="20"/>
  <HBox height="20"><CheckBox name="check" width="20"/><Button name="check_label" keyboard="false" width="80"/>
    <Control/><Button name="press" width="60"/></HBox>
  <Label name="plain" text="not a stop" height="20"/>
</VBox></Window>)";

TEST_F(WindowTest, TabWalksTheShownControlsInOrderAndSpaceOrEnterPressesTheFocusedOne) {
  WriteSkin("t/d.xml", kDialog);
  TestForm* form = OpenForm(L"t", L"d.xml");
  auto focused = [&] { return form->GetFocusControl() ? form->GetFocusControl()->GetName() : L"(none)"; };
  auto key = [&](ui::WPARAM k, ui::LPARAM modifiers = 0) { return form->DeliverKey(ui::WM_KEYDOWN, k, modifiers); };

  // Forward from nothing, round the end; back again.
  std::vector<std::wstring> walked;
  for (int i = 0; i < 5; ++i) {
    EXPECT_FALSE(key(ui::VK_TAB)) << "the kit keeps Tab";
    walked.push_back(focused());
    EXPECT_TRUE(form->IsFocusFromKeyboard());
  }
  // A check box's label that the keyboard passes by is no stop of its own.
  EXPECT_EQ(walked, (std::vector<std::wstring>{L"first", L"shown_page", L"check", L"press", L"first"}));
  // From a control that is no stop (where a page stands, a button just hidden) the walk
  // goes on from that control's place.
  ui::Control* page_host = form->FindControl(L"page_host");
  form->SetFocusControl(page_host);
  key(ui::VK_TAB);
  EXPECT_EQ(focused(), L"shown_page");
  form->SetFocusControl(page_host);
  key(ui::VK_TAB, ui::kKeyStateShift);
  EXPECT_EQ(focused(), L"first");
  form->FindControl(L"check")->SetFocus();
  form->FindControl(L"check")->SetVisible(false);
  key(ui::VK_TAB);
  EXPECT_EQ(focused(), L"press");
  form->FindControl(L"check")->SetVisible(true);
  // Ctrl+Tab is the windows' own (the main window switches tabs with it).
  EXPECT_TRUE(key(ui::VK_TAB, ui::kKeyStateControl));
  EXPECT_EQ(focused(), L"press");

  int presses = 0;
  form->FindControl(L"press")->AttachClick([&](const ui::EventArgs&) { return ++presses, true; });
  EXPECT_FALSE(key(ui::VK_RETURN));
  EXPECT_FALSE(key(ui::VK_SPACE));
  EXPECT_EQ(presses, 2);
  key(ui::VK_TAB, ui::kKeyStateShift);
  auto* check = dynamic_cast<ui::CheckBox*>(form->FindControl(L"check"));
  EXPECT_FALSE(key(ui::VK_SPACE));
  EXPECT_TRUE(check->IsSelected());
  // Enter leaves a check box alone: in a form it is the default button's, not a tick.
  key(ui::VK_RETURN);
  EXPECT_TRUE(check->IsSelected());
  // In a field Space and Enter are the field's; a disabled control is passed over.
  form->FindControl(L"first")->SetFocus();
  EXPECT_FALSE(form->IsFocusFromKeyboard());
  EXPECT_TRUE(key(ui::VK_SPACE));
  EXPECT_TRUE(key(ui::VK_RETURN));
  EXPECT_TRUE(check->IsSelected());
  form->FindControl(L"shown_page")->SetEnabled(false);
  key(ui::VK_TAB);
  EXPECT_EQ(focused(), L"check");
  // The other page of the tab box once it is shown.
  dynamic_cast<ui::TabBox*>(form->FindControl(L"pages"))->SelectItem(1);
  form->FindControl(L"first")->SetFocus();
  key(ui::VK_TAB);
  EXPECT_EQ(focused(), L"other_page");
  // An ordinary window keeps no Esc of its own.
  EXPECT_TRUE(key(ui::VK_ESCAPE));
  EXPECT_TRUE(form->IsWindowVisible());
}

// A dialog closed by any road gives the keyboard back to the control of its owner that had
// it when the dialog opened, marked as it was; a focused button that is disabled, or that
// leaves the window, passes the focus on to the next stop instead of keeping it where
// nothing shows it.
TEST_F(WindowTest, TheKeyboardComesBackAfterADialogAndLeavesADisabledButton) {
  WriteSkin("t/d.xml", kDialog);
  TestForm* owner = OpenForm(L"t", L"d.xml");
  ui::Control* press = owner->FindControl(L"press");
  struct Row {
    const char* how;
    bool by_keyboard;  // how the owner's control got the focus
    std::function<void(ui::Window*)> close;
    bool marked;       // after the dialog
  };
  const Row rows[] = {
      {"Esc, opened by the keyboard", true, [](ui::Window* d) { d->DeliverKey(ui::WM_KEYDOWN, ui::VK_ESCAPE, 0); },
       true},
      {"its own close, opened by a click", false, [](ui::Window* d) { d->Close(ui::IDOK); }, false},
      {"Esc, opened by a click: the user is on the keyboard now", false,
       [](ui::Window* d) { d->DeliverKey(ui::WM_KEYDOWN, ui::VK_ESCAPE, 0); }, true},
      {"a click after keys, opened by a click", false, [](ui::Window* d) {
         d->DeliverKey(ui::WM_KEYDOWN, ui::VK_TAB, 0);
         d->OnViewFocusedControl(nullptr);
         d->Close(ui::IDOK);
       }, false},
      {"destroyed from outside", true, [](ui::Window* d) { d->OnViewDestroyed(); }, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.how);
    owner->SetFocusControl(press, row.by_keyboard);
    auto* dialog = ui::MakeWindow<TestForm>(L"t", L"d.xml");
    ASSERT_TRUE(dialog->Create(nullptr, L"", {}));
    dialog->ShowModalFake(owner);
    // Meanwhile the owner's focus went elsewhere (a page that took it when clicked).
    owner->SetFocusControl(nullptr);
    const ui::Window::Id id = dialog->GetId();
    row.close(dialog);
    ASSERT_TRUE(PumpUntil([&] { return ui::Window::FromId(id) == nullptr; }));
    EXPECT_TRUE(owner->IsWindowEnabled());
    EXPECT_EQ(owner->GetFocusControl(), press);
    EXPECT_EQ(owner->IsFocusFromKeyboard(), row.marked);
  }

  // Disabled while focused: on to the next stop (round the end), still marked; a control
  // disabled without the focus moves nothing.
  owner->SetFocusControl(press, true);
  press->SetEnabled(false);
  ASSERT_NE(owner->GetFocusControl(), nullptr);
  EXPECT_EQ(owner->GetFocusControl()->GetName(), L"first");
  EXPECT_TRUE(owner->IsFocusFromKeyboard());
  owner->FindControl(L"check")->SetEnabled(false);
  EXPECT_EQ(owner->GetFocusControl()->GetName(), L"first");

  // The part holding the keyboard's focus leaves the window: the stop after it (round the
  // end) has the keyboard; a focus a click put there goes with it.
  owner->FindControl(L"check")->SetEnabled(true);
  owner->SetFocusControl(owner->FindControl(L"check"), true);
  ui::Box* row = owner->FindControl(L"check")->GetParent();
  row->GetParent()->Remove(row);
  ASSERT_NE(owner->GetFocusControl(), nullptr);
  EXPECT_EQ(owner->GetFocusControl()->GetName(), L"first");
  EXPECT_TRUE(owner->IsFocusFromKeyboard());
  ui::Control* pages = owner->FindControl(L"pages");
  owner->SetFocusControl(owner->FindControl(L"shown_page"));
  pages->GetParent()->Remove(pages);
  EXPECT_EQ(owner->GetFocusControl(), nullptr);
}

TEST_F(WindowTest, EscClosesDialogsAndMessageBoxesAsTheirCancelOrOk) {
  WriteSkin("t/d.xml", kDialog);
  TestForm* owner = OpenForm(L"t", L"d.xml");
  auto* dialog = ui::MakeWindow<TestForm>(L"t", L"d.xml");
  ASSERT_TRUE(dialog->Create(nullptr, L"", {}));
  dialog->ShowModalFake(owner);
  EXPECT_FALSE(dialog->DeliverKey(ui::WM_KEYDOWN, ui::VK_ESCAPE, 0));
  ASSERT_TRUE(PumpUntil([&] { return owner->IsWindowEnabled(); }));
  EXPECT_EQ(dialog->GetCloseCode(), ui::IDCANCEL);

  struct Row {
    const char* what;
    std::wstring second_button;
    std::vector<ui::WPARAM> keys;
    ui_comp::MsgBoxRet expected;
  };
  const Row rows[] = {
      {"Esc with OK and Cancel", L"STRING_CANCEL", {ui::VK_ESCAPE}, ui_comp::MB_NO},
      {"Esc with OK alone", L"", {ui::VK_ESCAPE}, ui_comp::MB_YES},
      {"Enter", L"STRING_CANCEL", {ui::VK_RETURN}, ui_comp::MB_YES},
      {"Tab to Cancel, Enter", L"STRING_CANCEL", {ui::VK_TAB, ui::VK_RETURN}, ui_comp::MB_NO},
      {"Tab twice to OK, Space", L"STRING_CANCEL", {ui::VK_TAB, ui::VK_TAB, ui::VK_SPACE}, ui_comp::MB_YES},
      {"Space at once", L"STRING_CANCEL", {ui::VK_SPACE}, ui_comp::MB_YES},
      {"Space at once, OK alone", L"", {ui::VK_SPACE}, ui_comp::MB_YES},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::optional<ui_comp::MsgBoxRet> result;
    auto* box = ui_comp::ShowMsgBox(owner, [&](ui_comp::MsgBoxRet r) { result = r; }, L"text", false, L"提示", false,
                                    L"STRING_OK", true, row.second_button, !row.second_button.empty());
    ASSERT_NE(box, nullptr);
    // It opens with the keyboard on its first button, marked.
    ASSERT_NE(box->GetFocusControl(), nullptr);
    EXPECT_EQ(box->GetFocusControl()->GetName(), L"btn_yes");
    EXPECT_TRUE(box->IsFocusFromKeyboard());
    for (ui::WPARAM k : row.keys) box->DeliverKey(ui::WM_KEYDOWN, k, 0);
    ASSERT_TRUE(PumpUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, row.expected);
    EXPECT_TRUE(owner->IsWindowEnabled());
  }
}

}  // namespace
}  // namespace kit_test

namespace kit_test {
namespace {

// A window whose loop ended before it was destroyed waits in the registry; the next
// window made frees it, which must not take the registry's lock twice.
TEST_F(WindowTest, AWindowOutlivingItsLoopIsFreedByTheNextWindowMade) {
  std::thread([] {
    ui::Window* orphan = nullptr;
    {
      nbase::MessageLoop loop(nbase::MessageLoop::Kind::kDefault);
      orphan = ui::MakeWindow<TestForm>(L"t", L"none.xml");
    }
    orphan->DestroyWindow();
  }).join();
  auto* next = ui::MakeWindow<TestForm>(L"t", L"none.xml");
  EXPECT_NE(next, nullptr);
  next->DestroyWindow();
  Pump();
}

}  // namespace
}  // namespace kit_test
