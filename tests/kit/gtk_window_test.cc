// The GTK view under a real X server (Xvfb in CI): a skinned window is built, shown,
// filled from another thread through the UI loop, typed into, and photographed into
// build/screens/kit_sample.png. Skipped without a display.
#include <gtk/gtk.h>

#include <cairo.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "kit/base/string_util.h"
#include "kit/ui/gtk/gtk_painter.h"
#include "kit/ui/label.h"
#include "kit/ui/option.h"
#include "kit/ui/progress.h"
#include "kit/ui/rich_edit.h"
#include "kit_fixture.h"
#include "support/next_frame.h"
#include "support/tier.h"
// Last: Xlib's macros (None, Status, ...) must not reach the headers above.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace kit_test {
namespace {

class GtkWindowTest : public KitFixture {
 protected:
  ui::GlobalManager::ViewKind ViewKind() const override { return ui::GlobalManager::ViewKind::kGtk; }
  static GtkWidget* FindToplevel(const char* title) {
    GtkWidget* found = nullptr;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* it = toplevels; it != nullptr; it = it->next) {
      const char* own = gtk_window_get_title(GTK_WINDOW(it->data));
      if (own != nullptr && std::string(own) == title) found = GTK_WIDGET(it->data);
    }
    g_list_free(toplevels);
    return found;
  }

  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    KitFixture::SetUp();
  }
};

KELVORA_TEST_TIER(GtkWindowTest, kX);

TEST_F(GtkWindowTest, ShowsASkinnedWindowAndTakesTextAndPostedWork) {
  WriteSkin("t/sample.xml", R"(<Window size="420,300" caption="0,0,0,36">
  <VBox bkcolor="bk_wnd" bordercolor="splitline" bordersize="1">
    <HBox height="36" bkcolor="bk_caption">
      <Label name="title" text="发现新版本" font="system_bold_16" normaltextcolor="textdefaultcolor" margin="14,0,0,0"/>
      <Button name="closebtn" class="btn_wnd_close"/>
    </HBox>
    <VBox padding="20,12,20,12" childmargin="10">
      <Label name="lb_version" height="22" font="system_14" normaltextcolor="text_sms_hot_color"/>
      <RichEdit name="ed_phone" class="edit_global" height="30" prompttext="请输入手机号"/>
      <RichEdit name="passwd" class="edit_global" height="30" password="true"/>
      <CheckBox name="isRememberPWD" text="记住密码" height="22" font="system_14" normaltextcolor="textdefaultcolor"/>
      <Progress name="progress" height="8" max="100" value="0" borderround="4,4"/>
      <HBox height="32" childmargin="10">
        <Control/>
        <Button name="no_upgrade" class="btn_global_gray" width="96" textid="STRING_CANCEL"/>
        <Button name="yes_upgrade" class="btn_global_blue" width="96" textid="STRING_OK"/>
      </HBox>
    </VBox>
  </VBox>
</Window>)");
  TestForm* form = OpenForm(L"t", L"sample.xml");
  ASSERT_NE(form, nullptr);
  form->CenterWindow();
  form->SetTitle(L"登录");

  // Work from another thread reaches the window only through the UI loop.
  std::thread worker([id = form->GetId()] {
    nbase::ThreadManager::PostTask(0, [id] {
      if (auto* w = ui::Window::FromId(id)) {
        dynamic_cast<ui::Label*>(w->FindControl(L"lb_version"))->SetText(L"版本 1.4.7.0 已发布");
      }
    });
    ui::Window::PostMessage(id, ui::WM_USER + 100, 64);
  });
  worker.join();
  ASSERT_TRUE(PumpUntil([&] { return !form->messages.empty(); }));
  dynamic_cast<ui::Progress*>(form->FindControl(L"progress"))->SetValue(static_cast<double>(form->messages[0].second));

  auto* phone = dynamic_cast<ui::RichEdit*>(form->FindControl(L"ed_phone"));
  int changes = 0;
  phone->AttachTextChange([&](const ui::EventArgs&) { return ++changes, true; });
  EXPECT_TRUE(phone->TypeText(L"13800138000"));
  dynamic_cast<ui::RichEdit*>(form->FindControl(L"passwd"))->TypeText(L"secret");
  form->FindControl(L"isRememberPWD")->Activate();
  EXPECT_EQ(changes, 1);

  EXPECT_EQ(dynamic_cast<ui::Label*>(form->FindControl(L"lb_version"))->GetText(), L"版本 1.4.7.0 已发布");
  EXPECT_TRUE(dynamic_cast<ui::CheckBox*>(form->FindControl(L"isRememberPWD"))->IsSelected());

  // The window's area is not the empty root: the skin's caption colour is there. Windows
  // of other tests on the same display may lie over it, so it is raised and looked at
  // again until the caption shows (which also waits for it to be mapped and drawn).
  GtkWidget* toplevel = FindToplevel("登录");
  ASSERT_NE(toplevel, nullptr);
  const ui::UiRect r = form->GetWindowRect();
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* shot = nullptr;
  const bool caption_shows = PumpUntil([&] {
    if (shot) g_object_unref(shot);
    if (GdkWindow* own = gtk_widget_get_window(toplevel)) gdk_window_raise(own);
    shot = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
    if (!shot) return false;
    const guchar* px = gdk_pixbuf_get_pixels(shot) + (r.top + 5) * gdk_pixbuf_get_rowstride(shot) +
                       (r.left + 200) * gdk_pixbuf_get_n_channels(shot);
    return px[0] == 0xF5 && px[1] == 0xF7 && px[2] == 0xFA;
  });
  ASSERT_NE(shot, nullptr);
  const fs::path dir = fs::path(KELVORA_BINARY_DIR) / "screens";
  fs::create_directories(dir);
  EXPECT_TRUE(gdk_pixbuf_save(shot, (dir / "kit_sample.png").c_str(), "png", nullptr, nullptr));
  g_object_unref(shot);
  EXPECT_TRUE(caption_shows) << "caption colour F5F7FA not on screen, see " << (dir / "kit_sample.png");

  // The close button closes it through the loop.
  const ui::Window::Id id = form->GetId();
  form->FindControl(L"closebtn")->Activate();
  ASSERT_TRUE(PumpUntil([&] { return ui::Window::FromId(id) == nullptr; }));
}

// The focus mark goes round what it marks with a gap: a bare text (a link aligned to a
// side of its control), a check box drawn with its text, a filled button. Painted into
// a picture of its own and read along the control's middle row, from each side inwards:
// the mark, then background for at least two pixels, then what is marked.
TEST_F(GtkWindowTest, TheFocusMarkLeavesAGapAroundWhatItMarks) {
  WriteSkin("t/marks.xml", R"(<Window size="320,200"><VBox bkcolor="#FFFFFFFF" padding="20,20,20,20" childmargin="16">
  <HBox height="24"><Control/><Button name="link" text="忘记密码" width="70" font="system_14" align="right"
        normaltextcolor="textgraycolor"/></HBox>
  <CheckBox name="check" text="记住密码" width="100" height="24" font="system_14" normaltextcolor="textdefaultcolor"/>
  <Button name="filled" class="btn_global_blue" width="96" height="30" text="确定"/>
</VBox></Window>)");
  TestForm* form = OpenForm(L"t", L"marks.xml");
  ASSERT_NE(form, nullptr);
  form->OnViewFocusChanged(true);
  const int width = form->GetWindowRect().Width(), height = form->GetWindowRect().Height();
  for (const wchar_t* name : {L"link", L"check", L"filled"}) {
    SCOPED_TRACE(nbase::UTF16ToUTF8(name));
    ui::Control* marked = form->FindControl(name);
    form->SetFocusControl(marked, true);
    cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(picture);
    ui::PaintWindow(cr, *form);
    cairo_destroy(cr);
    cairo_surface_flush(picture);
    const ui::UiRect r = marked->GetPos();
    const int y = (r.top + r.bottom) / 2;
    const auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(picture) +
                                                       y * cairo_image_surface_get_stride(picture));
    auto near = [](uint32_t pixel, uint32_t colour) {
      for (int shift : {0, 8, 16}) {
        if (std::abs(static_cast<int>((pixel >> shift) & 0xFF) - static_cast<int>((colour >> shift) & 0xFF)) > 24) {
          return false;
        }
      }
      return true;
    };
    // From `x` in steps of `step`: the width of the mark, of the background after it,
    // and whether something marked follows.
    auto walk = [&](int x, int step, int* mark, int* gap) {
      while (x >= 0 && x < width && near(row[x], 0xFFFFFF)) x += step;
      *mark = 0;
      while (x >= 0 && x < width && near(row[x], 0x2F80ED)) ++*mark, x += step;
      *gap = 0;
      while (x >= 0 && x < width && near(row[x], 0xFFFFFF)) ++*gap, x += step;
      return x >= 0 && x < width && x >= r.left - 1 && x <= r.right;
    };
    int mark = 0, gap = 0;
    EXPECT_TRUE(walk(r.left - 12, 1, &mark, &gap)) << "something marked after the mark's left side";
    EXPECT_GE(mark, 2) << "the mark's left side";
    EXPECT_GE(gap, 2) << "the gap on the left";
    EXPECT_TRUE(walk(r.right + 12, -1, &mark, &gap)) << "something marked before the mark's right side";
    EXPECT_GE(mark, 2) << "the mark's right side";
    EXPECT_GE(gap, 2) << "the gap on the right";
    cairo_surface_destroy(picture);
  }
}

// A window that ends the program when it closes, as the client's login window does.
class QuitOnCloseForm : public TestForm {
 public:
  QuitOnCloseForm(std::vector<ui::WPARAM>* close_codes) : TestForm(L"t", L"plain.xml"), close_codes_(close_codes) {}
  ui::LRESULT OnClose(ui::UINT, ui::WPARAM wparam, ui::LPARAM, bool&) override {
    close_codes_->push_back(wparam);
    return 0;
  }

 private:
  std::vector<ui::WPARAM>* close_codes_;
};

TEST_F(GtkWindowTest, WindowDestroyedByAnotherClientClosesAndIsDestroyed) {
  WriteSkin("t/plain.xml", R"(<Window size="200,120"><VBox bkcolor="bk_wnd">
  <RichEdit name="ed" class="edit_global" height="30"/></VBox></Window>)");
  std::vector<ui::WPARAM> close_codes;
  auto* form = ui::MakeWindow<QuitOnCloseForm>(&close_codes);
  ASSERT_TRUE(form->Create(nullptr, L"", {}));
  form->ShowWindow();
  auto* container = static_cast<GtkWidget*>(form->view()->GetNativeContainer());
  ASSERT_NE(container, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(container); }));
  // Our own requests reach the server before the window dies: a request on a window
  // that is gone is an X error that ends the process.
  {
    test_support::NextFrame frame(container);
    ASSERT_TRUE(PumpUntil([&] { return frame.Painted(); }));
  }
  const ui::Window::Id id = form->GetId();
  const Window xid = gdk_x11_window_get_xid(gtk_widget_get_window(gtk_widget_get_toplevel(container)));

  // Another X client (a window manager's kill, a crashed compositor) destroys the window.
  Display* other = XOpenDisplay(std::getenv("DISPLAY"));
  ASSERT_NE(other, nullptr);
  XDestroyWindow(other, xid);
  XCloseDisplay(other);

  ASSERT_TRUE(PumpUntil([&] { return ui::Window::FromId(id) == nullptr; }));
  EXPECT_EQ(close_codes, std::vector<ui::WPARAM>{ui::kCloseBySystem});
  EXPECT_NE(Log().find("destroyed from outside"), std::string::npos);
  Pump();  // the window object is deleted in a later task: nothing may touch the widget
}

}  // namespace
}  // namespace kit_test
