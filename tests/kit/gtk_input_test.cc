// The GTK view as a user meets it: an X server of the test's own with a window manager
// (openbox), real input through xdotool, and what the user sees read back from the
// window manager (stacking, active window, geometry) and from the screen.

#include <gtk/gtk.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "kit/base/string_util.h"
#include "kit/ui/box.h"
#include "kit/ui/button.h"
#include "kit/ui/keyboard.h"
#include "kit/ui/rich_edit.h"
#include "kit/ui_comp/msg_box.h"
#include "kit_fixture.h"
#include "support/private_display.h"
#include "support/tier.h"
// Last: Xlib's macros (None, Status, ...) must not reach the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>

namespace kit_test {
namespace {

using test_support::RunXdotool;

constexpr char kSkin[] = R"(<Window size="420,300" mininfo="300,200" caption="0,0,0,36">
  <VBox bkcolor="bk_wnd" bordercolor="splitline" bordersize="1">
    <HBox height="36" bkcolor="bk_caption">
      <Label name="title" text="输入" font="system_14" normaltextcolor="textdefaultcolor" margin="14,0,0,0"/>
      <Button name="closebtn" class="btn_wnd_close" tooltiptext="关闭窗口"/>
    </HBox>
    <VBox padding="20,12,20,12" childmargin="10">
      <RichEdit name="edit" class="edit_global" height="30"/>
      <Button name="ok" class="btn_global_blue" width="96" height="30" text="确定"/>
    </VBox>
  </VBox>
</Window>)";

struct KeyRecord {
  ui::UINT msg;
  ui::WPARAM key;
  ui::LPARAM modifiers;
  bool control_held;  // what GetKeyState(VK_CONTROL) answered inside the handler
};

// Records what the view delivers; keeps Esc and Ctrl+Tab, as the main window does.
class InputForm : public ui::WindowImplBase {
 public:
  std::wstring GetSkinFolder() override { return L"t"; }
  std::wstring GetSkinFile() override { return L"input.xml"; }
  std::wstring GetWindowClassName() const override { return L"InputForm"; }
  ui::LRESULT HandleMessage(ui::UINT msg, ui::WPARAM w, ui::LPARAM l) override {
    if (msg == ui::WM_KEYDOWN || msg == ui::WM_KEYUP || msg == ui::WM_CHAR) {
      keys.push_back({msg, w, l, ui::GetKeyState(ui::VK_CONTROL) < 0});
      if (msg == ui::WM_KEYDOWN && (w == ui::VK_ESCAPE || (w == ui::VK_TAB && (l & ui::kKeyStateControl)))) return 0;
    }
    if (msg == ui::WM_SETFOCUS || msg == ui::WM_KILLFOCUS || msg == ui::WM_SIZE) other.emplace_back(msg, w);
    return WindowImplBase::HandleMessage(msg, w, l);
  }
  bool GotKeyDown(ui::WPARAM key, bool control) const {
    for (const KeyRecord& k : keys) {
      if (k.msg == ui::WM_KEYDOWN && k.key == key && k.control_held == control) return true;
    }
    return false;
  }
  bool Got(ui::UINT msg, ui::WPARAM w) const {
    for (const auto& [m, p] : other) {
      if (m == msg && p == w) return true;
    }
    return false;
  }
  std::vector<KeyRecord> keys;
  std::vector<std::pair<ui::UINT, ui::WPARAM>> other;
};

class GtkInputTest : public KitFixture {
 protected:
  ui::GlobalManager::ViewKind ViewKind() const override { return ui::GlobalManager::ViewKind::kGtk; }
  void SetUp() override {
    if (!display_.ok()) GTEST_SKIP() << "no Xvfb with openbox";
    KitFixture::SetUp();
    WriteSkin("t/input.xml", kSkin);
  }

  InputForm* Open(ui::Window* owner = nullptr) {
    auto* form = ui::MakeWindow<InputForm>();
    if (!form->Create(owner, L"输入窗口", {})) return nullptr;
    form->CenterWindow();
    form->ShowWindow();
    if (!WaitMapped(form)) return nullptr;
    return form;
  }

  static GtkWidget* Toplevel(ui::Window* w) {
    auto* container = static_cast<GtkWidget*>(w->view()->GetNativeContainer());
    return container ? gtk_widget_get_toplevel(container) : nullptr;
  }
  static unsigned long Xid(ui::Window* w) {
    GtkWidget* top = Toplevel(w);
    GdkWindow* gdk = top ? gtk_widget_get_window(top) : nullptr;
    return gdk ? gdk_x11_window_get_xid(gdk) : 0;
  }
  bool WaitMapped(ui::Window* w) {
    return PumpUntil([&] {
      const unsigned long xid = Xid(w);
      if (!xid) return false;
      for (unsigned long s : display_.Stacking()) {
        if (s == xid) return display_.GetGeometry(xid).width > 0;
      }
      return false;
    });
  }
  std::string Win(ui::Window* w) { return std::to_string(Xid(w)); }
  // For input the program must answer while it goes on (a drag): xdotool runs beside
  // the UI loop.
  bool XdotoolWhilePumping(const std::string& arguments) {
    std::atomic<bool> done{false};
    bool ok = false;
    std::thread runner([&] {
      ok = RunXdotool(arguments);
      done = true;
    });
    PumpUntil([&] { return done.load(); });
    runner.join();
    return ok;
  }
  // Activates the window through the window manager, as a click on it would.
  bool Activate(ui::Window* w) {
    RunXdotool("windowactivate " + Win(w));
    return PumpUntil([&] { return display_.ActiveWindow() == Xid(w); });
  }

  test_support::PrivateDisplay display_{true};
};

KELVORA_TEST_TIER(GtkInputTest, kX);

TEST_F(GtkInputTest, KeysReachTheHandlersWithTheirModifiersAndKeptKeysStayThere) {
  InputForm* form = Open();
  ASSERT_NE(form, nullptr);
  ASSERT_TRUE(Activate(form));
  auto* edit = dynamic_cast<ui::RichEdit*>(form->FindControl(L"edit"));
  bool returned = false;
  edit->AttachEvent(ui::kEventReturn, [&](const ui::EventArgs&) { return returned = true; });
  RunXdotool("mousemove --window " + Win(form) + " 100 63 click 1");

  struct Row {
    const char* xdotool_keys;
    ui::WPARAM key;
    bool control;
  };
  const Row rows[] = {
      {"ctrl+Tab", ui::VK_TAB, true},   {"Escape", ui::VK_ESCAPE, false}, {"ctrl+k", 'K', true},
      {"shift+1", '1', false},          {"F5", ui::VK_F1 + 4, false},     {"Left", ui::VK_LEFT, false},
  };
  for (const Row& row : rows) {
    RunXdotool(std::string("key ") + row.xdotool_keys);
    EXPECT_TRUE(PumpUntil([&] { return form->GotKeyDown(row.key, row.control); })) << row.xdotool_keys;
  }
  // Characters: WM_CHAR, and the entry that has the focus still gets them.
  edit->SetText(L"");
  Pump();
  RunXdotool("type --delay 20 ab");
  EXPECT_TRUE(PumpUntil([&] { return edit->GetText() == L"ab"; })) << nbase::UTF16ToUTF8(edit->GetText());
  bool saw_char = false;
  for (const KeyRecord& k : form->keys) saw_char |= k.msg == ui::WM_CHAR && k.key == 'a';
  EXPECT_TRUE(saw_char);
  // Esc and Ctrl+Tab were kept by the window: Tab did not move the focus out of the
  // entry, whose Enter still arrives.
  RunXdotool("key Return");
  EXPECT_TRUE(PumpUntil([&] { return returned; }));
}

TEST_F(GtkInputTest, FocusAndWindowManagerStatesReachTheWindow) {
  InputForm* first = Open();
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(Activate(first));
  EXPECT_TRUE(PumpUntil([&] { return first->Got(ui::WM_SETFOCUS, 0); }));
  InputForm* second = Open();
  ASSERT_NE(second, nullptr);
  ASSERT_TRUE(Activate(second));
  EXPECT_TRUE(PumpUntil([&] { return first->Got(ui::WM_KILLFOCUS, 0); }));

  // Maximised and restored by the window manager: WM_SIZE says which, and the kit knows.
  ASSERT_TRUE(display_.SetMaximized(Xid(first), true));
  EXPECT_TRUE(PumpUntil([&] { return first->Got(ui::WM_SIZE, ui::SIZE_MAXIMIZED) && first->IsMaximized(); }));
  ASSERT_TRUE(display_.SetMaximized(Xid(first), false));
  EXPECT_TRUE(PumpUntil([&] { return first->Got(ui::WM_SIZE, ui::SIZE_RESTORED) && !first->IsMaximized(); }));

  // The bottom-right corner of a skin with a minimum size resizes the window.
  const auto before = display_.GetGeometry(Xid(second));
  XdotoolWhilePumping("mousemove --window " + Win(second) + " " + std::to_string(before.width - 2) + " " +
                      std::to_string(before.height - 2) +
                      " sleep 0.3 mousedown 1 sleep 0.3 mousemove_relative 30 20 sleep 0.2 mousemove_relative 30 20"
                      " sleep 0.3 mouseup 1");
  EXPECT_TRUE(PumpUntil([&] {
    const auto now = display_.GetGeometry(Xid(second));
    return now.width >= before.width + 40 && now.height >= before.height + 25;
  }));
  EXPECT_GE(second->GetWindowRect().Width(), before.width + 40);

  // Dragging the caption's free part moves the window; a plain click there does not.
  const auto placed = display_.GetGeometry(Xid(second));
  XdotoolWhilePumping("mousemove --window " + Win(second) + " 200 18 click 1");
  EXPECT_FALSE(PumpUntil([&] { return display_.GetGeometry(Xid(second)).x != placed.x; }, std::chrono::milliseconds(200)));
  XdotoolWhilePumping("mousemove --window " + Win(second) +
                      " 200 18 sleep 0.2 mousedown 1 sleep 0.2 mousemove_relative 20 15 sleep 0.2"
                      " mousemove_relative 20 15 sleep 0.3 mouseup 1");
  EXPECT_TRUE(PumpUntil([&] {
    const auto now = display_.GetGeometry(Xid(second));
    return now.x >= placed.x + 30 && now.y >= placed.y + 20;
  }));
}

TEST_F(GtkInputTest, AModalDialogStaysAboveItsOwnerAndGivesItBackItsInput) {
  InputForm* owner = Open();
  ASSERT_NE(owner, nullptr);
  owner->Resize(800, 600);
  owner->CenterWindow();
  ASSERT_TRUE(Activate(owner));
  // Opened at once, while the window manager may still be moving and resizing the owner in
  // turn: the dialog is centred on where the kit put the owner, not on a state on the way.
  // Made without an owner and centred first, as the about box and the settings dialog are.
  auto* dialog = ui::MakeWindow<InputForm>();
  ASSERT_TRUE(dialog->Create(nullptr, L"对话框", {}));
  dialog->CenterWindow();
  dialog->ShowModalFake(owner);
  ASSERT_TRUE(WaitMapped(dialog));
  EXPECT_TRUE(PumpUntil([&] { return display_.ActiveWindow() == Xid(dialog); }));
  EXPECT_FALSE(owner->IsWindowEnabled());

  // Centred on its owner, once the window manager has placed it.
  const auto centred = [&] {
    const auto o = display_.GetGeometry(Xid(owner));
    const auto d = display_.GetGeometry(Xid(dialog));
    return std::abs((d.x + d.width / 2) - (o.x + o.width / 2)) <= 2 &&
           std::abs((d.y + d.height / 2) - (o.y + o.height / 2)) <= 2;
  };
  EXPECT_TRUE(PumpUntil(centred));

  // A click on the owner neither buries the dialog nor takes the focus from it.
  RunXdotool("mousemove --window " + Win(owner) + " 30 500 click 1");
  EXPECT_FALSE(PumpUntil([&] { return !display_.IsAbove(Xid(dialog), Xid(owner)) || display_.ActiveWindow() != Xid(dialog); },
                         std::chrono::milliseconds(500)));
  EXPECT_TRUE(display_.IsAbove(Xid(dialog), Xid(owner)));
  EXPECT_EQ(display_.ActiveWindow(), Xid(dialog));
  // Keys typed meanwhile do not reach the disabled owner.
  const size_t owner_keys = owner->keys.size();
  RunXdotool("key --window " + Win(owner) + " Escape");
  EXPECT_FALSE(PumpUntil([&] { return owner->keys.size() != owner_keys; }, std::chrono::milliseconds(200)));

  // Closed: the owner is enabled and active again.
  dialog->Close();
  EXPECT_TRUE(PumpUntil([&] { return owner->IsWindowEnabled() && display_.ActiveWindow() == Xid(owner); }));
}

TEST_F(GtkInputTest, TitlesTooltipsAndAddressFieldsAsUsersSeeThem) {
  InputForm* form = Open();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(display_.Title(Xid(form)), "输入窗口");
  // A window without a title of its own is listed by its caption's text.
  auto* untitled = ui::MakeWindow<InputForm>();
  ASSERT_TRUE(untitled->Create(nullptr, L"", {}));
  untitled->ShowWindow();
  ASSERT_TRUE(WaitMapped(untitled));
  EXPECT_TRUE(PumpUntil([&] { return display_.Title(Xid(untitled)) == "输入"; })) << display_.Title(Xid(untitled));
  untitled->DestroyWindow();
  ASSERT_TRUE(Activate(form));
  auto* edit = dynamic_cast<ui::RichEdit*>(form->FindControl(L"edit"));
  edit->SetSelAllOnFocus(true);
  edit->SetText(L"https://example.test/path");
  Pump();

  // The close button's tooltip: a tooltip window holding its text appears after the delay.
  const ui::UiRect close = form->FindControl(L"closebtn")->GetPos();
  const std::string x = std::to_string((close.left + close.right) / 2);
  RunXdotool("mousemove --window " + Win(form) + " 10 10");
  RunXdotool("mousemove --window " + Win(form) + " " + x + " 18");
  auto tooltip_shown = [] {
    bool shown = false;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* it = toplevels; it; it = it->next) {
      GtkWindow* w = GTK_WINDOW(it->data);
      shown |= gtk_widget_get_mapped(GTK_WIDGET(w)) && gtk_window_get_type_hint(w) == GDK_WINDOW_TYPE_HINT_TOOLTIP;
    }
    g_list_free(toplevels);
    return shown;
  };
  EXPECT_TRUE(PumpUntil(tooltip_shown));
  display_.Screenshot((fs::path(KELVORA_BINARY_DIR) / "screens" / "kit_tooltip.png").string());

  // The first click into the field selects all of it; the second places the cursor.
  // The window may have handed the field the focus on its activation: start from a
  // field without it, as a user clicking into it does.
  gtk_window_set_focus(GTK_WINDOW(Toplevel(form)), nullptr);
  Pump();
  RunXdotool("mousemove --window " + Win(form) + " 60 63 click 1");
  GtkWidget* entry = nullptr;
  PumpUntil([&] {
    entry = gtk_window_get_focus(GTK_WINDOW(Toplevel(form)));
    return entry && GTK_IS_ENTRY(entry);
  });
  ASSERT_TRUE(entry && GTK_IS_ENTRY(entry));
  int start = -1, end = -1;
  EXPECT_TRUE(PumpUntil([&] { return gtk_editable_get_selection_bounds(GTK_EDITABLE(entry), &start, &end); }));
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, static_cast<int>(edit->GetText().size()));
  // The second click comes after GTK's double-click time: a click of its own.
  gint double_click_ms = 0;
  g_object_get(gtk_settings_get_default(), "gtk-double-click-time", &double_click_ms, nullptr);
  const auto apart = std::chrono::steady_clock::now() + std::chrono::milliseconds(double_click_ms + 300);
  PumpUntil([&] { return std::chrono::steady_clock::now() >= apart; });
  RunXdotool("mousemove --window " + Win(form) + " 120 63 click 1");
  EXPECT_TRUE(PumpUntil([&] { return !gtk_editable_get_selection_bounds(GTK_EDITABLE(entry), &start, &end); }));
}

// A window of another program that stays above the others and has the keyboard (the
// updater's offer): a window that appears meanwhile leaves the keyboard there, until the
// user goes to it. An ordinary window of another program gives the keyboard up as usual.
TEST_F(GtkInputTest, AWindowLeavesTheKeyboardWithAnotherProgramsWindowThatStaysAbove) {
  struct Row {
    const char* other;
    bool above;
  };
  for (const Row& row : {Row{"an always-on-top window", true}, Row{"an ordinary window", false}}) {
    SCOPED_TRACE(row.other);
    Display* other = XOpenDisplay(std::getenv("DISPLAY"));
    ASSERT_NE(other, nullptr);
    const ::Window xid = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 300, 200, 0, 0, 0xFFFFFF);
    XStoreName(other, xid, "another program");
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = True;
    XSetWMHints(other, xid, &hints);
    // In the corner, clear of the new window in the middle of the screen.
    XSizeHints place{};
    place.flags = USPosition | USSize;
    place.width = 300;
    place.height = 200;
    XSetWMNormalHints(other, xid, &place);
    if (row.above) {
      Atom above = XInternAtom(other, "_NET_WM_STATE_ABOVE", False);
      XChangeProperty(other, xid, XInternAtom(other, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&above), 1);
    }
    XMapWindow(other, xid);
    XFlush(other);
    const std::string other_id = std::to_string(xid);
    EXPECT_TRUE(PumpUntil([&] { return !display_.FindByTitle("another program").empty(); }));
    RunXdotool("windowactivate " + other_id);
    ASSERT_TRUE(PumpUntil([&] { return display_.ActiveWindow() == xid; }));

    InputForm* form = Open();
    ASSERT_NE(form, nullptr);
    if (row.above) {
      // Time for a wrongly taken keyboard to show.
      EXPECT_FALSE(PumpUntil([&] { return display_.ActiveWindow() != xid; }, std::chrono::milliseconds(500)))
          << "the keyboard stays with the window above";
      // The user goes to the new window: it has the keyboard.
      RunXdotool("mousemove --window " + Win(form) + " 200 150 click 1");
    }
    EXPECT_TRUE(PumpUntil([&] { return display_.ActiveWindow() == Xid(form); }));
    form->DestroyWindow();
    XDestroyWindow(other, xid);
    XCloseDisplay(other);
    Pump();
  }
}

// Windows with a native view of another layer placed in them (a page: a GTK entry over
// the control "page"). In the first the page stands between two buttons; in the second
// it fills the window below a field and two buttons, as a browser's page does, reaching
// the window's sides and bottom (where GTK's moves by the arrow keys find it).
constexpr char kPageBetweenButtons[] = R"(<Window size="420,220"><VBox bkcolor="bk_wnd" padding="10,10,10,10" childmargin="8">
  <Button name="before" class="btn_global_gray" height="30" width="80" text="前"/>
  <Control name="page" height="40"/>
  <Button name="after" class="btn_global_gray" height="30" width="80" text="后"/>
</VBox></Window>)";
constexpr char kPageBelowButtons[] = R"(<Window size="420,260"><VBox bkcolor="bk_wnd" childmargin="8">
  <RichEdit name="field" class="edit_global" height="30"/>
  <Button name="before" class="btn_global_gray" height="30" width="80" text="前"/>
  <Button name="after" class="btn_global_gray" height="30" width="80" text="后"/>
  <Control name="page"/>
</VBox></Window>)";

class GtkPageInputTest : public GtkInputTest {
 protected:
  // Shown and active, with its page; false when it did not show.
  bool OpenPageWindow(const char* skin = kPageBelowButtons) {
    WriteSkin("t/page.xml", skin);
    form_ = ui::MakeWindow<TestForm>(L"t", L"page.xml");
    if (!form_->Create(nullptr, L"页面", {})) return false;
    form_->ShowWindow();
    if (!WaitMapped(form_) || !Activate(form_)) return false;
    form_->EnsureLayout();
    const ui::UiRect place = form_->FindControl(L"page")->GetPos();
    page_ = gtk_entry_new();
    gtk_widget_set_halign(page_, GTK_ALIGN_START);
    gtk_widget_set_valign(page_, GTK_ALIGN_START);
    gtk_widget_set_margin_start(page_, place.left);
    gtk_widget_set_margin_top(page_, place.top);
    gtk_widget_set_size_request(page_, place.Width(), place.Height());
    gtk_overlay_add_overlay(GTK_OVERLAY(form_->view()->GetNativeContainer()), page_);
    gtk_widget_show(page_);
    // Each key's release, after the window's key handling, wherever the keyboard is.
    g_signal_connect(Toplevel(form_), "key-release-event", G_CALLBACK(+[](GtkWidget*, GdkEventKey*, gpointer data) {
      ++*static_cast<int*>(data);
      return FALSE;
    }), &released_);
    // Laid out where the control is, so a click there reaches it.
    return PumpUntil([&] { return gtk_widget_get_allocated_width(page_) == place.Width(); });
  }
  // Presses `key` (an xdotool key name) and waits until the window has seen it go up:
  // GTK has then done all it does with the press.
  bool Press(const char* key) {
    const int before = released_;
    RunXdotool(std::string("key ") + key);
    return PumpUntil([&] { return released_ > before; });
  }
  std::wstring FocusName() const {
    ui::Control* focused = form_->GetFocusControl();
    return focused ? focused->GetName() : L"";
  }
  GtkWidget* GtkFocus() const { return gtk_window_get_focus(GTK_WINDOW(Toplevel(form_))); }

  TestForm* form_ = nullptr;
  GtkWidget* page_ = nullptr;  // belongs to the window
  int released_ = 0;
};

KELVORA_TEST_TIER(GtkPageInputTest, kX);

// A native view placed in a window (a page) that the keyboard leaves with Tab, at its
// end, or Shift+Tab, at its start: the keyboard goes on to the window's stop after
// (before) the view's control, marked, not to a widget where nothing shows it.
TEST_F(GtkPageInputTest, TabOutOfAPageGoesOnToTheWindowsNextStop) {
  ASSERT_TRUE(OpenPageWindow(kPageBetweenButtons));
  struct Row {
    const char* keys;
    const wchar_t* lands_on;
  };
  for (const Row& row : {Row{"Tab", L"after"}, Row{"shift+Tab", L"before"}}) {
    SCOPED_TRACE(row.keys);
    gtk_widget_grab_focus(page_);
    ASSERT_TRUE(PumpUntil([&] { return gtk_widget_has_focus(page_); }));
    RunXdotool(std::string("key ") + row.keys);
    EXPECT_TRUE(PumpUntil([&] {
      return form_->GetFocusControl() && form_->GetFocusControl()->GetName() == row.lands_on &&
             form_->IsFocusFromKeyboard() && !gtk_widget_has_focus(page_);
    }));
  }
}

constexpr const char* kArrows[] = {"Left", "Right", "Up", "Down"};

// An arrow key on a window's control the keyboard marked leaves the keyboard there: GTK's
// directional move would carry it into the page below while the mark stayed on the
// button, and the next Tab would walk the page. The next Tab goes on to the window's
// next stop.
TEST_F(GtkPageInputTest, AnArrowOnAMarkedControlLeavesTheKeyboardThere) {
  ASSERT_TRUE(OpenPageWindow());
  for (const char* arrow : kArrows) {
    SCOPED_TRACE(arrow);
    form_->SetFocusControl(form_->FindControl(L"before"), true);
    ASSERT_NE(GtkFocus(), page_);
    ASSERT_TRUE(Press(arrow));
    EXPECT_NE(GtkFocus(), page_) << "the page took the keyboard";
    EXPECT_EQ(FocusName(), L"before");
    EXPECT_TRUE(form_->IsFocusFromKeyboard()) << "the mark stays";
    ASSERT_TRUE(Press("Tab"));
    EXPECT_EQ(FocusName(), L"after");
    EXPECT_NE(GtkFocus(), page_);
  }
}

// In a field, the window's own or a page's, the arrows move the caret; at the field's
// ends they leave the keyboard in the field (GTK would move it on to a neighbour).
TEST_F(GtkPageInputTest, ArrowsInAFieldMoveTheCaretAndStayInTheField) {
  ASSERT_TRUE(OpenPageWindow());
  struct Row {
    const char* where;
    std::function<void()> focus;
  };
  const Row rows[] = {
      {"the window's field", [&] { form_->SetFocusControl(form_->FindControl(L"field"), true); }},
      {"the page's field", [&] { gtk_widget_grab_focus(page_); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.where);
    row.focus();
    GtkWidget* entry = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (entry = GtkFocus()) != nullptr && GTK_IS_ENTRY(entry); }));
    gtk_entry_set_text(GTK_ENTRY(entry), "kelvoa");
    gtk_editable_set_position(GTK_EDITABLE(entry), -1);
    ASSERT_TRUE(Press("Left"));
    RunXdotool("type r");
    EXPECT_TRUE(PumpUntil([&] { return std::string(gtk_entry_get_text(GTK_ENTRY(entry))) == "kelvora"; }))
        << gtk_entry_get_text(GTK_ENTRY(entry));
    // At either end, and up and down, the keyboard stays in the field.
    for (const char* arrow : kArrows) {
      SCOPED_TRACE(arrow);
      const bool at_start = arrow == std::string("Left") || arrow == std::string("Up");
      gtk_editable_set_position(GTK_EDITABLE(entry), at_start ? 0 : -1);
      ASSERT_TRUE(Press(arrow));
      EXPECT_EQ(GtkFocus(), entry);
    }
  }
}

// A click into the page takes the mark off the window's control the keyboard was on:
// the kit's focus goes with the keyboard into the page.
TEST_F(GtkPageInputTest, AClickIntoAPageTakesTheMarkOffTheWindow) {
  ASSERT_TRUE(OpenPageWindow());
  for (const wchar_t* marked : {L"before", L"field"}) {
    SCOPED_TRACE(nbase::UTF16ToUTF8(marked));
    form_->SetFocusControl(form_->FindControl(marked), true);
    ASSERT_NE(GtkFocus(), page_);
    const ui::UiRect place = form_->FindControl(L"page")->GetPos();
    RunXdotool("mousemove --window " + Win(form_) + " " + std::to_string(place.left + 20) + " " +
               std::to_string(place.top + 20) + " click 1");
    ASSERT_TRUE(PumpUntil([&] { return GtkFocus() == page_; }));
    EXPECT_EQ(FocusName(), L"page");
    EXPECT_FALSE(form_->IsFocusFromKeyboard());
  }
}

// A button whose memory is made unusable when it is destroyed, and never handed out again:
// any look at it afterwards reads addresses nobody has, as freed memory that was used again
// may hold, and ends the test's process instead of passing by luck.
class ScrappedWhenDestroyedButton : public ui::Button {
 public:
  static void* operator new(size_t size) { return ::operator new(size); }
  static void operator delete(void* memory, size_t size) { std::memset(memory, 0xA5, size); }
};

// A click that destroys the button it clicked and gives the keyboard to a page, as the
// close button of a tab does: the keyboard stays with the window (a click on its own
// content keeps it there), which takes no further look at the button.
TEST_F(GtkPageInputTest, AClickThatDestroysItsButtonAndGivesThePageTheKeyboardLooksNoMoreAtIt) {
  ASSERT_TRUE(OpenPageWindow());
  ui::Box* box = form_->FindControl(L"before")->GetParent();
  ASSERT_NE(box, nullptr);
  auto button = std::make_unique<ScrappedWhenDestroyedButton>();
  button->SetName(L"closing");
  button->SetClass(L"btn_global_gray");
  button->SetFixedWidth(80);
  button->SetFixedHeight(30);
  // Above the page, which stands over the window's controls below its place.
  ui::Control* closing = box->AddAt(std::move(button), box->GetItemIndex(form_->FindControl(L"before")));
  bool clicked = false;
  closing->AttachClick([&](const ui::EventArgs& args) {
    clicked = true;
    box->Remove(args.pSender);
    gtk_widget_grab_focus(page_);
    return true;
  });
  form_->EnsureLayout();
  const ui::UiRect place = closing->GetPos();
  RunXdotool("mousemove --window " + Win(form_) + " " + std::to_string(place.left + 20) + " " +
             std::to_string(place.top + 10) + " click 1");
  ASSERT_TRUE(PumpUntil([&] { return clicked && GtkFocus() != page_; }));
  EXPECT_EQ(form_->FindControl(L"closing"), nullptr);
  EXPECT_EQ(FocusName(), L"");
  // The window goes on taking clicks.
  form_->EnsureLayout();
  const ui::UiRect before = form_->FindControl(L"before")->GetPos();
  RunXdotool("mousemove --window " + Win(form_) + " " + std::to_string(before.left + 20) + " " +
             std::to_string(before.top + 10) + " click 1");
  EXPECT_TRUE(PumpUntil([&] { return FocusName() == L"before"; }));
}

}  // namespace
}  // namespace kit_test

namespace kit_test {
namespace {

// A message far longer than the box: it scrolls with the wheel, and its end can be
// reached. The text of a server is not cut.
TEST_F(GtkInputTest, ALongMessageBoxTextScrollsToItsEnd) {
  constexpr size_t kLongTextChars = 3000000;
  InputForm* owner = Open();
  ASSERT_NE(owner, nullptr);
  std::wstring text;
  for (int i = 0; text.size() < kLongTextChars; ++i) text += L"第" + std::to_wstring(i) + L"行 服务端返回的很长的消息。";
  text += L"结尾";
  const auto started = std::chrono::steady_clock::now();
  ui_comp::MsgBox* box = ui_comp::ShowMsgBox(owner, nullptr, text, false, L"提示", false, L"STRING_OK", true);
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(WaitMapped(box));
  // Centred on its owner, though laying the text out keeps the program busy as it maps.
  const auto o = display_.GetGeometry(Xid(owner));
  const auto b = display_.GetGeometry(Xid(box));
  EXPECT_NEAR(b.x + b.width / 2, o.x + o.width / 2, 2);
  EXPECT_NEAR(b.y + b.height / 2, o.y + o.height / 2, 2);
  auto* content_box = dynamic_cast<ui::Box*>(box->FindControl(L"content_box"));
  ASSERT_NE(content_box, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return content_box->GetScrollRange() > 0; }));
  const fs::path screens = fs::path(KELVORA_BINARY_DIR) / "screens";
  fs::create_directories(screens);
  display_.Screenshot((screens / "kit_long_msgbox_top.png").string());
  std::printf("long message box shown after %lld ms\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - started)
                                         .count()));

  // Wheel turns over the text scroll it.
  const std::string win = Win(box);
  RunXdotool("mousemove --window " + win + " 190 100 click --repeat 3 5");
  EXPECT_TRUE(PumpUntil([&] { return content_box->GetScrollPos() > 0; }));
  // The end is reachable and shows the text's last characters.
  content_box->SetScrollPos(content_box->GetScrollRange());
  Pump();
  EXPECT_EQ(content_box->GetScrollPos(), content_box->GetScrollRange());
  display_.Screenshot((screens / "kit_long_msgbox_end.png").string());
  box->Close();
  EXPECT_TRUE(PumpUntil([&] { return owner->IsWindowEnabled(); }));
}

}  // namespace
}  // namespace kit_test
