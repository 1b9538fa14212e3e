// The windowless browser control in a real kit window on an X server of the test's own:
// the page's pixels painted into the control, real X mouse and keyboard input (an input
// method's committed text and the wheel too) reaching the page, resizing, drop-down lists, the page's
// pointer, developer tools shown in another control, and teardown.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "browser/browser_fixture.h"
#include "browser/cef_control.h"
#include "browser/cef_manager.h"
#include "browser/kit_host_widget.h"
#include "browser/x_session.h"
#include "support/loopback_http_server.h"
#include "support/next_frame.h"
#include "support/tier.h"
#include "kit/base/string_util.h"

namespace browser_test {
namespace {

class OffscreenForm : public BrowserForm {
 public:
  std::unique_ptr<ui::Control> CreateControl(const std::wstring& tag) override {
    if (tag == L"CefControl") return std::make_unique<ui_comp::CefControl>();
    return nullptr;
  }
  ui_comp::CefControl* control() const { return dynamic_cast<ui_comp::CefControl*>(FindControl(L"browser")); }
};

struct XSessionFirst {
  XSessionFirst() {
    // The simple input method of GTK: Ctrl+Shift+U and a code commit a character.
    setenv("GTK_IM_MODULE", "gtk-im-context-simple", 1);
  }
  XSession x_;
};

struct Rgb {
  int r, g, b;
  friend bool operator==(const Rgb& a, const Rgb& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }
  friend bool operator!=(const Rgb& a, const Rgb& b) { return !(a == b); }
};

std::ostream& operator<<(std::ostream& out, const Rgb& c) { return out << c.r << "," << c.g << "," << c.b; }

// A pixel of the control's page picture.
Rgb BitmapPixel(const ui_comp::CefControl* control, int x, int y) {
  const auto& bitmap = control->view_bitmap();
  if (!bitmap.valid || x < 0 || y < 0 || x >= bitmap.width || y >= bitmap.height) return {-1, -1, -1};
  const unsigned char* p = bitmap.pixels.data() + (static_cast<size_t>(y) * bitmap.width + x) * 4;
  return {p[2], p[1], p[0]};
}

Rgb ScreenPixel(GdkPixbuf* shot, int x, int y) {
  const guchar* p = gdk_pixbuf_get_pixels(shot) + y * gdk_pixbuf_get_rowstride(shot) +
                    x * gdk_pixbuf_get_n_channels(shot);
  return {p[0], p[1], p[2]};
}

constexpr Rgb kRed{0xd0, 0x20, 0x20};
constexpr Rgb kBlue{0x20, 0x60, 0xc0};

class OffscreenControlTest : public XSessionFirst, public BrowserFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x_.ok()) << "no X server of our own";
    BrowserFixture::SetUp();
  }

  OffscreenForm* Open(const std::string& url) {
    auto* form = ui::MakeWindow<OffscreenForm>();
    if (!form->Create(nullptr, L"离屏浏览器", {})) return nullptr;
    form->CenterWindow();
    form->ShowWindow();
    ui_comp::CefControl* control = form->control();
    if (!control || !PumpUntil([control] { return control->GetBrowser() != nullptr; })) return nullptr;
    control->SetTitleChangeCallback([this](const std::wstring& title) { titles_.push_back(nbase::UTF16ToUTF8(title)); });
    control->SetLoadEndCallback([this](int) { ++load_ends_; });
    if (!url.empty()) {
      control->LoadURL(url);
      if (!PumpUntil([this] { return load_ends_ > 0; })) return nullptr;
    }
    return form;
  }

  // Opens `url`, waits for its first picture at full size and makes the window the active
  // one, as a user's click would; null when any of that does not happen.
  OffscreenForm* OpenActive(const std::string& url) {
    OffscreenForm* form = Open(url);
    if (!form || !WaitForPicture(form->control())) return nullptr;
    return Xdotool("windowactivate --sync " + XidOf(static_cast<GtkWidget*>(ui_comp::FindKitHostWidget(form))))
               ? form
               : nullptr;
  }

  bool HasTitle(const std::string& title) const {
    return std::find(titles_.begin(), titles_.end(), title) != titles_.end();
  }
  ::testing::AssertionResult WaitForTitle(const std::string& title) {
    if (PumpUntil([&] { return HasTitle(title); })) return ::testing::AssertionSuccess();
    std::string seen;
    for (const std::string& t : titles_) seen += " \"" + t + "\"";
    return ::testing::AssertionFailure() << "no title \"" << title << "\"; the page's titles:" << seen;
  }

  // The page painted at the control's full size.
  bool WaitForPicture(ui_comp::CefControl* control) {
    return PumpUntil([control] {
      const ui::UiRect pos = control->GetPos();
      const auto& bitmap = control->view_bitmap();
      return bitmap.valid && bitmap.width == pos.Width() && bitmap.height == pos.Height();
    });
  }

  // Real X input at a point of the control.
  bool ClickAt(ui_comp::CefControl* control, int x, int y, int button = 1) {
    const std::string xid = XidOf(static_cast<GtkWidget*>(ui_comp::FindKitHostWidget(control->GetWindow())));
    const ui::UiRect pos = control->GetPos();
    const bool ok = Xdotool("mousemove --sync --window " + xid + " " + std::to_string(pos.left + x) + " " +
                            std::to_string(pos.top + y) + " click " + std::to_string(button));
    Pump();
    return ok;
  }

  std::vector<std::string> titles_;
  int load_ends_ = 0;
  test_support::LoopbackHttpServer server_;
};

KELVORA_TEST_TIER(OffscreenControlTest, kX);

TEST_F(OffscreenControlTest, PaintsThePageIntoTheControl) {
  server_.AddPage("/halves", "<html><body style='margin:0'>"
                             "<div style='position:fixed;left:0;top:0;width:50%;height:100%;background:#d02020'></div>"
                             "<div style='position:fixed;right:0;top:0;width:50%;height:100%;background:#2060c0'></div>"
                             "</body></html>");
  OffscreenForm* form = Open(server_.Url("/halves"));
  ASSERT_NE(form, nullptr);
  ui_comp::CefControl* control = form->control();
  ASSERT_TRUE(WaitForPicture(control));
  const ui::UiRect pos = control->GetPos();
  ASSERT_TRUE(PumpUntil([&] { return BitmapPixel(control, 5, 5) == kRed; }));
  EXPECT_EQ(BitmapPixel(control, pos.Width() - 5, pos.Height() - 5), kBlue);
  // The control owns no window of its own: its browser has no native widget.
  EXPECT_EQ(control->GetBrowserWindow(), nullptr);
  // The engine's questions about the screen are answered from the kit window.
  CefRefPtr<CefRenderHandler> answers = control->GetBrowser()->GetHost()->GetClient()->GetRenderHandler();
  GtkWidget* window_widget = gtk_widget_get_toplevel(static_cast<GtkWidget*>(ui_comp::FindKitHostWidget(form)));
  int wx = 0, wy = 0;
  gdk_window_get_origin(gtk_widget_get_window(window_widget), &wx, &wy);
  int sx = 0, sy = 0;
  ASSERT_TRUE(answers->GetScreenPoint(control->GetBrowser(), 10, 20, sx, sy));
  // The view's place: the control's in the window.
  EXPECT_EQ(sx, wx + pos.left + 10);
  EXPECT_EQ(sy, wy + pos.top + 20);
  CefRect root;
  ASSERT_TRUE(answers->GetRootScreenRect(control->GetBrowser(), root));
  EXPECT_EQ(root.width, gtk_widget_get_allocated_width(window_widget));

  // What the X server shows at the control's place is the page.
  GtkWidget* host = static_cast<GtkWidget*>(ui_comp::FindKitHostWidget(form));
  ASSERT_TRUE(Xdotool("windowactivate --sync " + XidOf(host)));
  test_support::NextFrame frame(host);
  ASSERT_TRUE(PumpUntil([&] { return frame.Painted(); }));
  const std::string path = Screenshot("offscreen_control.png");
  ASSERT_FALSE(path.empty());
  GdkPixbuf* shot = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
  ASSERT_NE(shot, nullptr);
  int ox = 0, oy = 0;
  gdk_window_get_origin(gtk_widget_get_window(gtk_widget_get_toplevel(host)), &ox, &oy);
  EXPECT_EQ(ScreenPixel(shot, ox + pos.left + 5, oy + pos.top + 5), kRed);
  EXPECT_EQ(ScreenPixel(shot, ox + pos.right - 5, oy + pos.bottom - 5), kBlue);
  // Above the control: the kit's caption, not the page.
  EXPECT_NE(ScreenPixel(shot, ox + pos.left + 5, oy + pos.top - 5), kRed);
  g_object_unref(shot);
}

// A page busy with the pointer when it is clicked: the engine passes the press on only
// after the pointer move before it, but keys at once. The keys typed right after the click
// still reach the field the click focused, every one of them.
TEST_F(OffscreenControlTest, KeysTypedRightAfterAClickReachWhatTheClickFocused) {
  server_.AddPage("/busy", "<html><head><meta charset='utf-8'><title>busy</title></head><body style='margin:0'>"
                           "<input id='i' style='position:absolute;left:10px;top:100px;width:300px;height:40px'"
                           " oninput=\"document.title='v:'+this.value\">"
                           "<script>document.addEventListener('mousemove', () => {"
                           " const end = Date.now() + 400; while (Date.now() < end); });</script></body></html>");
  OffscreenForm* form = OpenActive(server_.Url("/busy"));
  ASSERT_NE(form, nullptr);
  ui_comp::CefControl* control = form->control();
  ASSERT_TRUE(ClickAt(control, 50, 120));
  ASSERT_TRUE(Xdotool("type --delay 20 abc"));
  EXPECT_TRUE(WaitForTitle("v:abc"));
}

TEST_F(OffscreenControlTest, MouseKeysShortcutsAndInputMethodReachThePage) {
  server_.AddPage("/form", "<html><head><meta charset='utf-8'><title>form</title></head><body style='margin:0'>"
                           "<button style='position:absolute;left:10px;top:10px;width:200px;height:60px'"
                           " onclick=\"document.title='clicked'\">go</button>"
                           "<input id='i' style='position:absolute;left:10px;top:100px;width:300px;height:40px'"
                           " oninput=\"document.title='v:'+this.value\">"
                           "<div style='height:3000px'></div><script>window.onscroll = () => {"
                           " if (window.scrollY > 0) document.title = 'scrolled'; };</script></body></html>");
  OffscreenForm* form = OpenActive(server_.Url("/form"));
  ASSERT_NE(form, nullptr);
  ui_comp::CefControl* control = form->control();
  const std::string xid = XidOf(static_cast<GtkWidget*>(ui_comp::FindKitHostWidget(form)));

  ASSERT_TRUE(ClickAt(control, 50, 40));
  ASSERT_TRUE(WaitForTitle("clicked"));

  ASSERT_TRUE(ClickAt(control, 50, 120));
  ASSERT_TRUE(Xdotool("type --delay 30 abc"));
  ASSERT_TRUE(WaitForTitle("v:abc"));
  // A shortcut: select all, then typing replaces the text.
  ASSERT_TRUE(Xdotool("key --delay 30 ctrl+a"));
  ASSERT_TRUE(Xdotool("type --delay 30 x"));
  ASSERT_TRUE(WaitForTitle("v:x"));
  // The input method composes a character from its code and commits it.
  ASSERT_TRUE(Xdotool("key --delay 30 ctrl+shift+u"));
  ASSERT_TRUE(Xdotool("type --delay 30 4e2d"));
  ASSERT_TRUE(Xdotool("key --delay 30 space"));
  ASSERT_TRUE(WaitForTitle("v:x中"));
  // A key without a character.
  ASSERT_TRUE(Xdotool("key --delay 30 BackSpace"));
  ASSERT_TRUE(WaitForTitle("v:x"));
  // The wheel scrolls the page.
  ASSERT_TRUE(ClickAt(control, 400, 250, 5));
  ASSERT_TRUE(WaitForTitle("scrolled"));
}

// A press on the page, then the program's own pop-up takes the pointer (as a menu does):
// the page hears the button go up, so a drag or selection does not follow later moves.
TEST_F(OffscreenControlTest, LosingTheMouseReleasesTheHeldButtonOnThePage) {
  server_.AddPage("/press", "<html><head><title>press</title></head><body style='margin:0;height:100%'><script>"
                            "let log = [];"
                            "const note = (e) => { log.push(e.type + ':' + e.button); document.title = log.join(','); };"
                            "document.addEventListener('mousedown', note);"
                            "document.addEventListener('mouseup', note);"
                            "</script><div style='height:600px'></div></body></html>");
  OffscreenForm* form = OpenActive(server_.Url("/press"));
  ASSERT_NE(form, nullptr);
  ui_comp::CefControl* control = form->control();
  const std::string xid = XidOf(static_cast<GtkWidget*>(ui_comp::FindKitHostWidget(form)));
  const ui::UiRect pos = control->GetPos();
  ASSERT_TRUE(Xdotool("mousemove --sync --window " + xid + " " + std::to_string(pos.left + 60) + " " +
                      std::to_string(pos.top + 60) + " mousedown 1"));
  ASSERT_TRUE(WaitForTitle("mousedown:0"));

  // A small pop-up of this program takes the input while the button is still down, as a
  // menu does: a GTK grab and a pointer grab.
  GtkWidget* popup = gtk_window_new(GTK_WINDOW_POPUP);
  gtk_window_resize(GTK_WINDOW(popup), 40, 40);
  gtk_widget_show(popup);
  ASSERT_TRUE(PumpUntil([popup] { return gtk_widget_get_mapped(popup) != FALSE; }));
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  ASSERT_EQ(gdk_seat_grab(seat, gtk_widget_get_window(popup), GDK_SEAT_CAPABILITY_ALL_POINTING, TRUE, nullptr,
                          nullptr, nullptr, nullptr),
            GDK_GRAB_SUCCESS);
  gtk_grab_add(popup);
  EXPECT_TRUE(WaitForTitle("mousedown:0,mouseup:0"));
  // The real release goes to the pop-up that holds the pointer.
  ASSERT_TRUE(Xdotool("mouseup 1"));
  gtk_grab_remove(popup);
  gdk_seat_ungrab(seat);
  gtk_widget_destroy(popup);
  EXPECT_FALSE(PumpUntil([&] { return titles_.back() != "mousedown:0,mouseup:0"; }, std::chrono::milliseconds(200)));
}

TEST_F(OffscreenControlTest, TheKitsFocusGivesThePageTheKeyboard) {
  server_.AddPage("/autofocus", "<html><body><input autofocus oninput=\"document.title='v:'+this.value\">"
                                "</body></html>");
  OffscreenForm* form = OpenActive(server_.Url("/autofocus"));
  ASSERT_NE(form, nullptr);
  ui_comp::CefControl* control = form->control();
  // No click: the window gives the control its focus.
  control->SetFocus();
  Pump();
  ASSERT_TRUE(Xdotool("type --delay 30 kit"));
  ASSERT_TRUE(WaitForTitle("v:kit"));
}

TEST_F(OffscreenControlTest, ResizingRepaintsAtTheNewSize) {
  server_.AddPage("/green", "<html><body style='margin:0;background:#20a040'></body></html>");
  OffscreenForm* form = Open(server_.Url("/green"));
  ASSERT_NE(form, nullptr);
  ui_comp::CefControl* control = form->control();
  ASSERT_TRUE(WaitForPicture(control));
  const int old_width = control->GetPos().Width();
  const std::string xid = XidOf(static_cast<GtkWidget*>(ui_comp::FindKitHostWidget(form)));
  ASSERT_TRUE(Xdotool("windowsize --sync " + xid + " 900 600"));
  ASSERT_TRUE(PumpUntil([&] { return control->GetPos().Width() > old_width; }));
  ASSERT_TRUE(WaitForPicture(control));
  const ui::UiRect pos = control->GetPos();
  EXPECT_EQ(control->view_bitmap().width, pos.Width());
  ASSERT_TRUE(PumpUntil([&] { return BitmapPixel(control, pos.Width() - 3, pos.Height() - 3) == (Rgb{0x20, 0xa0, 0x40}); }));
}

TEST_F(OffscreenControlTest, ThePagesPointerReachesTheWindow) {
  server_.AddPage("/pointer", "<html><body style='margin:0'>"
                              "<div style='position:absolute;left:0;top:0;width:200px;height:100px;cursor:pointer'>link</div>"
                              "<div style='position:absolute;left:0;top:150px;width:200px;height:100px;cursor:crosshair'>x</div>"
                              "</body></html>");
  OffscreenForm* form = Open(server_.Url("/pointer"));
  ASSERT_NE(form, nullptr);
  ui_comp::CefControl* control = form->control();
  ASSERT_TRUE(WaitForPicture(control));
  GtkWidget* host = static_cast<GtkWidget*>(ui_comp::FindKitHostWidget(form));
  const std::string xid = XidOf(host);
  GdkDisplay* display = gtk_widget_get_display(host);
  auto shows = [&](const char* name) {
    GdkCursor* expected = gdk_cursor_new_from_name(display, name);
    const bool same = gdk_window_get_cursor(gtk_widget_get_window(host)) == expected;
    g_object_unref(expected);
    return same;
  };
  const ui::UiRect pos = control->GetPos();
  ASSERT_TRUE(Xdotool("mousemove --sync --window " + xid + " " + std::to_string(pos.left + 50) + " " +
                      std::to_string(pos.top + 50)));
  EXPECT_TRUE(PumpUntil([&] { return shows("pointer"); }));
  ASSERT_TRUE(Xdotool("mousemove --sync --window " + xid + " " + std::to_string(pos.left + 50) + " " +
                      std::to_string(pos.top + 200)));
  EXPECT_TRUE(PumpUntil([&] { return shows("crosshair"); }));
}

TEST_F(OffscreenControlTest, DropDownListOpensAndPicks) {
  server_.AddPage("/select", "<html><head><meta charset='utf-8'></head><body style='margin:0;background:#f0f0f0'>"
                             "<select style='position:absolute;left:10px;top:10px;width:200px;height:30px'"
                             " onchange=\"document.title='picked:'+this.value\">"
                             "<option value='apple'>苹果</option><option value='banana'>香蕉</option>"
                             "<option value='orange'>橙子</option></select></body></html>");
  OffscreenForm* form = OpenActive(server_.Url("/select"));
  ASSERT_NE(form, nullptr);
  ui_comp::CefControl* control = form->control();
  const std::string xid = XidOf(static_cast<GtkWidget*>(ui_comp::FindKitHostWidget(form)));
  ASSERT_TRUE(ClickAt(control, 60, 25));
  ASSERT_TRUE(PumpUntil([&] { return !control->popup_rect().IsEmpty(); }));
  const CefRect list = control->popup_rect();
  EXPECT_GE(list.y, 40 - 2);  // below the <select>
  EXPECT_EQ(list.height % 3, 0);
  GtkWidget* host = static_cast<GtkWidget*>(ui_comp::FindKitHostWidget(form));
  test_support::NextFrame frame(host);
  ASSERT_TRUE(PumpUntil([&] { return frame.Painted(); }));
  const std::string path = Screenshot("offscreen_dropdown.png");
  ASSERT_FALSE(path.empty());
  GdkPixbuf* shot = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
  ASSERT_NE(shot, nullptr);
  int ox = 0, oy = 0;
  gdk_window_get_origin(gtk_widget_get_window(gtk_widget_get_toplevel(host)), &ox, &oy);
  const ui::UiRect pos = control->GetPos();
  // The list is on the screen over the page: its border and a white row, not the page's grey.
  const Rgb row = ScreenPixel(shot, ox + pos.left + list.x + list.width - 10, oy + pos.top + list.y + list.height - 5);
  EXPECT_NE(row, (Rgb{0xf0, 0xf0, 0xf0}));
  g_object_unref(shot);

  // The third item, picked with the mouse.
  const int row_height = list.height / 3;
  ASSERT_TRUE(ClickAt(control, list.x + 30, list.y + 2 * row_height + row_height / 2));
  ASSERT_TRUE(WaitForTitle("picked:orange"));
  EXPECT_TRUE(PumpUntil([&] { return control->popup_rect().IsEmpty(); }));

  // Opened again and left with Escape: nothing changes.
  ASSERT_TRUE(ClickAt(control, 60, 25));
  ASSERT_TRUE(PumpUntil([&] { return !control->popup_rect().IsEmpty(); }));
  ASSERT_TRUE(Xdotool("key --delay 30 Up Escape"));
  EXPECT_TRUE(PumpUntil([&] { return control->popup_rect().IsEmpty(); }));
  EXPECT_FALSE(PumpUntil([&] { return HasTitle("picked:banana"); }, std::chrono::milliseconds(200)));
}

TEST_F(OffscreenControlTest, DeveloperToolsShowInAnotherControlAndTeardownClosesEveryBrowser) {
  server_.AddPage("/page", "<html><head><title>inspected</title></head><body>page</body></html>");
  OffscreenForm* page = Open(server_.Url("/page"));
  ASSERT_NE(page, nullptr);
  OffscreenForm* tools = Open(std::string());
  ASSERT_NE(tools, nullptr);
  auto* manager = ui_comp::CefManager::GetInstance();
  ASSERT_TRUE(PumpUntil([&] { return manager->GetBrowserCount() == 2; }));
  bool open = false;
  page->control()->SetDevToolsStateCallback([&](bool state) { open = state; });
  EXPECT_TRUE(page->control()->OpenDevTools(tools->control()));
  EXPECT_TRUE(open);
  EXPECT_TRUE(page->control()->IsDevToolsOpen());
  // The tools are a browser of the view's handler, drawn in the view.
  ASSERT_TRUE(PumpUntil([&] { return manager->GetBrowserCount() == 3; }));
  ui_comp::CefControl* view = tools->control();
  const int tools_id = view->GetBrowser()->GetIdentifier();
  EXPECT_NE(tools_id, page->control()->GetBrowser()->GetIdentifier());
  // The inspector's own page: toolbars, tabs and text in several colours, not the
  // blank page (one colour).
  auto drawn = [&] {
    if (!view->view_bitmap().valid) return false;
    std::set<int> colours;
    for (int y = 0; y < view->view_bitmap().height; y += 3) {
      for (int x = 0; x < view->view_bitmap().width; x += 3) {
        const Rgb c = BitmapPixel(view, x, y);
        colours.insert(c.r << 16 | c.g << 8 | c.b);
      }
    }
    return colours.size() > 8;
  };
  EXPECT_TRUE(PumpUntil(drawn));
  {
    test_support::NextFrame frame(static_cast<GtkWidget*>(ui_comp::FindKitHostWidget(tools)));
    EXPECT_TRUE(PumpUntil([&] { return frame.Painted(); }));
  }
  Screenshot("offscreen_devtools.png");
  // No window of the tools' own was opened.
  for (ui::Window* w : ui::Window::GetAllWindows()) EXPECT_TRUE(w == page || w == tools);

  page->DestroyWindow();
  tools->DestroyWindow();
  EXPECT_TRUE(PumpUntil([&] { return manager->GetBrowserCount() == 0; }));
}

TEST_F(OffscreenControlTest, ThePagesMenuOpensWhereTheUserClicked) {
  server_.AddPage("/menu", "<html><body style='margin:0'><p>正文 text</p></body></html>");
  OffscreenForm* form = Open(server_.Url("/menu"));
  ASSERT_NE(form, nullptr);
  ui_comp::CefControl* control = form->control();
  ASSERT_TRUE(WaitForPicture(control));
  GtkWidget* host = static_cast<GtkWidget*>(ui_comp::FindKitHostWidget(form));
  ASSERT_TRUE(Xdotool("windowactivate --sync " + XidOf(host)));
  ASSERT_TRUE(ClickAt(control, 300, 200, 3));
  // The menu's window, once it is shown.
  GtkWidget* menu_window = nullptr;
  ASSERT_TRUE(PumpUntil([&] {
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* node = toplevels; node; node = node->next) {
      GtkWidget* child = gtk_bin_get_child(GTK_BIN(node->data));
      if (gtk_widget_get_mapped(GTK_WIDGET(node->data)) && child && GTK_IS_MENU(child)) {
        menu_window = GTK_WIDGET(node->data);
      }
    }
    g_list_free(toplevels);
    return menu_window != nullptr;
  }, std::chrono::seconds(5)));
  {
    test_support::NextFrame frame(menu_window);
    EXPECT_TRUE(PumpUntil([&] { return frame.Painted(); }));
  }
  Screenshot("offscreen_menu.png");
  GdkWindow* menu = gtk_widget_get_window(menu_window);
  int mx = 0, my = 0, wx = 0, wy = 0;
  gdk_window_get_origin(menu, &mx, &my);
  gdk_window_get_origin(gtk_widget_get_window(gtk_widget_get_toplevel(host)), &wx, &wy);
  const ui::UiRect pos = control->GetPos();
  EXPECT_NEAR(mx, wx + pos.left + 300, 8);
  EXPECT_NEAR(my, wy + pos.top + 200, 8);
  ASSERT_TRUE(Xdotool("key Escape"));
}

}  // namespace
}  // namespace browser_test
