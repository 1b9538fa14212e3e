// Browser controls inside a kit tab box, as the main window's tabs hold them: the page of
// the selected tab is the one on the screen, hidden tabs hide their web views, and the
// kit focus given to a browser control reaches its web view. On an X server of the
// test's own, so the pixels read back are this window's.

#include <gtk/gtk.h>

#include <fstream>

#include "browser/browser_fixture.h"
#include "support/loopback_http_server.h"
#include "support/private_display.h"
#include "support/tier.h"

namespace browser_test {
namespace {

class TabsForm : public BrowserForm {
 public:
  std::wstring GetSkinFile() override { return L"tabs_form.xml"; }
  ui_comp::CefNativeControl* page(const wchar_t* name) const {
    return dynamic_cast<ui_comp::CefNativeControl*>(FindControl(name));
  }
};

class BrowserTabsTest : public BrowserFixture {
 protected:
  void SetUp() override {
    if (!display_.ok()) GTEST_SKIP() << "no Xvfb";
    BrowserFixture::SetUp();
    std::ofstream(root_ / "resources/themes/default/browser/tabs_form.xml") << R"(<Window size="480,360">
  <VBox bkcolor="bk_wnd">
    <Label name="caption" text="标签" height="40" font="system_bold_16" normaltextcolor="textdefaultcolor"/>
    <TabBox name="pages">
      <VBox name="tab_a"><CefControl name="page_a"/></VBox>
      <VBox name="tab_b"><CefControl name="page_b"/></VBox>
    </TabBox>
  </VBox>
</Window>)";
  }

  // The colour at the middle of the content area, read from the screen.
  guint32 ContentColour(ui::Window* form) {
    GtkWidget* top = gtk_widget_get_toplevel(static_cast<GtkWidget*>(form->view()->GetNativeContainer()));
    GdkWindow* window = gtk_widget_get_window(top);
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(window, 240, 200, 1, 1);
    if (!shot) return 0;
    const guchar* px = gdk_pixbuf_get_pixels(shot);
    const guint32 rgb = (px[0] << 16) | (px[1] << 8) | px[2];
    g_object_unref(shot);
    return rgb;
  }

  test_support::PrivateDisplay display_;
};

KELVORA_TEST_TIER(BrowserTabsTest, kX);

TEST_F(BrowserTabsTest, TheSelectedTabsPageShowsAndTakesTheFocus) {
  test_support::LoopbackHttpServer server;
  server.AddPage("/red", "<html><body style='margin:0;background:#ff0000'><input id='q'></body></html>");
  server.AddPage("/blue", "<html><body style='margin:0;background:#0000ff'><input id='q'></body></html>");
  auto* form = ui::MakeWindow<TabsForm>();
  ASSERT_TRUE(form->Create(nullptr, L"标签", {}));
  form->ShowWindow();
  ui_comp::CefNativeControl* a = form->page(L"page_a");
  ui_comp::CefNativeControl* b = form->page(L"page_b");
  ASSERT_TRUE(a && b);
  int loaded = 0;
  a->SetLoadEndCallback([&](int) { ++loaded; });
  b->SetLoadEndCallback([&](int) { ++loaded; });
  auto* pages = dynamic_cast<ui::TabBox*>(form->FindControl(L"pages"));
  // Both pages load while the second tab is shown, the way a new tab opens last.
  pages->SelectItem(1);
  ASSERT_TRUE(PumpUntil([&] { return a->GetBrowser() && b->GetBrowser(); }));
  a->LoadURL(server.Url("/red"));
  b->LoadURL(server.Url("/blue"));
  ASSERT_TRUE(PumpUntil([&] { return loaded >= 2; }));

  struct Step {
    int select;
    guint32 colour;
  };
  for (const Step& step : {Step{0, 0xFF0000}, Step{1, 0x0000FF}, Step{0, 0xFF0000}}) {
    pages->SelectItem(step.select);
    ui_comp::CefNativeControl* shown = step.select == 0 ? a : b;
    ui_comp::CefNativeControl* hidden = step.select == 0 ? b : a;
    EXPECT_TRUE(PumpUntil([&] { return ContentColour(form) == step.colour; }))
        << "tab " << step.select << " shows " << std::hex << ContentColour(form);
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(shown->GetBrowserWindow())));
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(hidden->GetBrowserWindow())));

    // The kit focus given to the shown tab's control lands in its web view.
    shown->SetFocus();
    GtkWidget* top = gtk_widget_get_toplevel(static_cast<GtkWidget*>(form->view()->GetNativeContainer()));
    EXPECT_TRUE(PumpUntil([&] { return gtk_window_get_focus(GTK_WINDOW(top)) == shown->GetBrowserWindow(); }));
  }
}

}  // namespace
}  // namespace browser_test
