// Downloads and the page's context menu in a real kit window, driven with real X input
// on an X server of the test's own: the save dialog confirms, changes or cancels the
// place; "图片另存为..." saves the image under the pointer; the engine's own menu
// items speak the client's language.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "browser/browser_fixture.h"
#include "browser/kit_host_widget.h"
#include "browser/x_session.h"
#include "support/loopback_http_server.h"
#include "support/next_frame.h"
#include "support/tier.h"

namespace browser_test {
namespace {

// The X session sits in a base class listed before BrowserFixture. Bases are built in declaration
// order, so the session exists before the fixture starts and is destroyed after it ends.
struct XSessionFirst {
  XSession x_;
};

// Reads the whole file as raw bytes. A file that cannot be opened reads as the empty string,
// because a failed ifstream yields no characters.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What a menu's labels are read with: its own items with "-" for separators, or every
// item of it and of its submenus (no separators).
enum class Read { kItemsAndSeparators, kItemsAndSubmenus };

// Labels are appended in menu order. With kItemsAndSubmenus, each item's submenu labels follow
// right after the item, depth first. Children that are neither separators nor menu items are
// skipped. An item with no label adds an empty string, so it still shows up in the list.
void CollectLabels(GtkWidget* menu, Read read, std::vector<std::string>& labels) {
  GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* item = items; item; item = item->next) {
    if (GTK_IS_SEPARATOR_MENU_ITEM(item->data)) {
      if (read == Read::kItemsAndSeparators) labels.push_back("-");
      continue;
    }
    if (!GTK_IS_MENU_ITEM(item->data)) continue;
    const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(item->data));
    labels.push_back(label ? label : "");
    GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item->data));
    if (submenu && read == Read::kItemsAndSubmenus) CollectLabels(submenu, read, labels);
  }
  // gtk_container_get_children hands back a new list but no references to the widgets, so only the
  // list itself is freed.
  g_list_free(items);
}

// The labels of the menu that is popped up in this process now (GTK menus live in
// windows of their own).
std::vector<std::string> ShownMenuLabels(Read read = Read::kItemsAndSeparators) {
  std::vector<std::string> labels;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* node = toplevels; node; node = node->next) {
    GtkWidget* window = GTK_WIDGET(node->data);
    // Hidden toplevels are skipped, so a menu that has been popped down does not count. Labels
    // from every visible menu are joined into one list, which the tests treat as empty once no
    // menu is shown.
    if (!gtk_widget_get_visible(window)) continue;
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
    if (child && GTK_IS_MENU(child)) CollectLabels(child, read, labels);
  }
  g_list_free(toplevels);
  return labels;
}

// A label a Chinese reader reads: it holds a CJK character.
bool IsChinese(const std::string& label) {
  gunichar character = 0;
  for (const char* c = label.c_str(); *c; c = g_utf8_next_char(c)) {
    character = g_utf8_get_char(c);
    // These ranges are the CJK Unified Ideographs block and the CJK Symbols and Punctuation block.
    // One such character anywhere is enough, so the mixed label "插入 Unicode 控制字符" passes. "Select
    // All" has none and fails.
    if ((character >= 0x4e00 && character <= 0x9fff) || (character >= 0x3000 && character <= 0x303f)) return true;
  }
  return false;
}

// Clicks the item of the shown menu that has this label.
bool ClickMenuItem(const std::string& label) {
  bool clicked = false;
  GList* toplevels = gtk_window_list_toplevels();
  // The search stops at the first exact label match. Only the top-level items of each visible menu
  // are searched, never their submenus.
  for (GList* node = toplevels; node && !clicked; node = node->next) {
    GtkWidget* window = GTK_WIDGET(node->data);
    GtkWidget* child = gtk_widget_get_visible(window) ? gtk_bin_get_child(GTK_BIN(window)) : nullptr;
    if (!child || !GTK_IS_MENU(child)) continue;
    GList* items = gtk_container_get_children(GTK_CONTAINER(child));
    for (GList* item = items; item && !clicked; item = item->next) {
      if (!GTK_IS_MENU_ITEM(item->data) || GTK_IS_SEPARATOR_MENU_ITEM(item->data)) continue;
      const char* text = gtk_menu_item_get_label(GTK_MENU_ITEM(item->data));
      if (!text || label != text) continue;
      GtkWidget* widget = GTK_WIDGET(item->data);
      GtkAllocation area;
      gtk_widget_get_allocation(widget, &area);
      int x = 0, y = 0;
      // An item's allocation is relative to its GdkWindow, so the window's origin on the screen is
      // added. The pointer then aims at the item's centre: an item at x 0 and width 200 in a
      // window whose origin is 500 is clicked at x 600.
      gdk_window_get_origin(gtk_widget_get_window(widget), &x, &y);
          // clicked holds the xdotool result. A matching item whose click command fails therefore
          // still makes the function return false.
          clicked = Xdotool("mousemove " + std::to_string(x + area.x + area.width / 2) + " " +
                        std::to_string(y + area.y + area.height / 2) + " sleep 0.2 click 1");
    }
    g_list_free(items);
  }
  g_list_free(toplevels);
  return clicked;
}

// Returns the encoded bytes of a PNG filled with one colour. rgba is 0xRRGGBBAA, as
// gdk_pixbuf_fill takes it, so 0x2060c0ff is fully opaque. The same bytes are served to the page
// and later compared with the downloaded file.
std::string PngOf(int width, int height, guint32 rgba) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
  gdk_pixbuf_fill(pixbuf, rgba);
  gchar* buffer = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr);
  std::string png(buffer, size);
  g_free(buffer);
  g_object_unref(pixbuf);
  return png;
}

class DownloadsAndMenuTest : public XSessionFirst, public BrowserFixture {
 protected:
  void SetUp() override {
    // If this assertion fails, SetUp returns before BrowserFixture::SetUp, so the kit and engine
    // are never started without the private X server.
    ASSERT_TRUE(x_.ok()) << "no X server of our own";
    BrowserFixture::SetUp();
  }

  // Loads url and waits for its first load end. On success the callback is cleared, because it
  // captures the local counter by reference. The X id of the kit host widget is then stored in
  // xid_ for ClickAt, and the window is activated so that X input reaches it. Any failure returns
  // null.
  BrowserForm* OpenPage(const std::string& url) {
    BrowserForm* form = OpenForm();
    if (!form) return nullptr;
    int ends = 0;
    form->browser()->SetLoadEndCallback([&ends](int) { ++ends; });
    form->browser()->LoadURL(url);
    if (!PumpUntil([&] { return ends > 0; })) return nullptr;
    form->browser()->SetLoadEndCallback(nullptr);
    Pump();
    xid_ = XidOf(static_cast<GtkWidget*>(ui_comp::FindKitHostWidget(form)));
    return Xdotool("windowactivate --sync " + xid_) ? form : nullptr;
  }

  // x and y are relative to the browser control. Adding the control's position and passing
  // --window makes them relative to the window: a control at left 0, top 40 turns (30, 25) into
  // (30, 65). Buttons use X numbering, 1 for left and 3 for right.
  bool ClickAt(BrowserForm* form, int x, int y, int button) {
    const ui::UiRect pos = form->browser()->GetPos();
    const bool ok = Xdotool("mousemove --sync --window " + xid_ + " " + std::to_string(pos.left + x) + " " +
                            std::to_string(pos.top + y) + " click " + std::to_string(button));
    Pump();
    return ok;
  }

  // Waits for the save dialog, then runs xdotool with its window id in place of "%w".
  bool InSaveDialog(const std::string& commands) {
    GtkWidget* dialog = nullptr;
    PumpUntil([&] {
      GList* toplevels = gtk_window_list_toplevels();
      for (GList* node = toplevels; node; node = node->next) {
        // If several file choosers are mapped, the last one in the toplevel list is taken. The
        // wait is up to ten seconds.
        if (GTK_IS_FILE_CHOOSER_DIALOG(node->data) && gtk_widget_get_mapped(GTK_WIDGET(node->data))) {
          dialog = GTK_WIDGET(node->data);
        }
      }
      g_list_free(toplevels);
      return dialog != nullptr;
    }, std::chrono::seconds(10));
    if (!dialog) return false;
    // The dialog's first frame, with the field that takes the keys.
    test_support::NextFrame frame(dialog);
    // Keys sent before the dialog has a focused widget and has painted at least once could be
    // lost, so the code waits for both.
    if (!PumpUntil([&] { return gtk_window_get_focus(GTK_WINDOW(dialog)) != nullptr && frame.Painted(); })) return false;
    std::string line = commands;
    const std::string xid = XidOf(dialog);
    // Each search starts again from the front. The substituted X id contains no "%w", so the loop
    // ends once every marker is replaced.
    for (size_t at = line.find("%w"); at != std::string::npos; at = line.find("%w")) line.replace(at, 2, xid);
    const bool ok = Xdotool(line);
    Pump();
    return ok;
  }

  // The X id of the host widget of the page OpenPage opened last; ClickAt aims at this window.
  std::string xid_;
  test_support::LoopbackHttpServer server_;
};

KELVORA_TEST_TIER(DownloadsAndMenuTest, kX);

TEST_F(DownloadsAndMenuTest, TheSaveDialogConfirmsChangesOrCancelsTheDownload) {
  server_.AddAttachment("/report.bin", "2024 annual report", "report.bin");
  server_.AddAttachment("/other.bin", "never saved", "other.bin");
  server_.AddPage("/files", "<html><body style='margin:0'>"
                            "<a href='/report.bin' style='position:absolute;left:10px;top:10px;font-size:30px'>report</a>"
                            "<a href='/other.bin' style='position:absolute;left:10px;top:80px;font-size:30px'>other</a>"
                            "</body></html>");
  BrowserForm* form = OpenPage(server_.Url("/files"));
  ASSERT_NE(form, nullptr);
  std::vector<std::string> completed, cancelled;
  form->browser()->SetBeforeDownloadCallback([&](CefRefPtr<CefBrowser>, CefRefPtr<CefDownloadItem>,
                                                 const CefString& name, CefRefPtr<CefBeforeDownloadCallback> callback) {
    // Proposed: the test's folder and the server's name; the dialog decides.
    callback->Continue((root_ / name.ToString()).string(), true);
  });
  form->browser()->SetDownloadUpdatedCallback(
      [&](CefRefPtr<CefBrowser>, CefRefPtr<CefDownloadItem> item, CefRefPtr<CefDownloadItemCallback>) {
        // Every update that reports completion pushes an entry, so the test reads the first one
        // and later checks that the count is still one.
        if (item->IsComplete()) completed.push_back(item->GetFullPath().ToString());
        if (item->IsCanceled()) cancelled.push_back(item->GetURL().ToString());
      });

  // The user changes the name in the dialog and saves.
  ASSERT_TRUE(ClickAt(form, 30, 25, 1));
  // ctrl+a selects the proposed name in the dialog's field, so typing replaces it. The folder
  // stays root_, so the file lands at root_/chosen.bin.
  ASSERT_TRUE(InSaveDialog("windowactivate --sync %w key --delay 50 ctrl+a type --delay 30 chosen.bin"));
  Screenshot("save_dialog.png");
  ASSERT_TRUE(Xdotool("key --delay 50 Return"));
  ASSERT_TRUE(PumpUntil([&] { return !completed.empty(); }));
  EXPECT_EQ(completed[0], (root_ / "chosen.bin").string());
  EXPECT_EQ(ReadFile(root_ / "chosen.bin"), "2024 annual report");
  EXPECT_FALSE(fs::exists(root_ / "report.bin"));

  // The user cancels the dialog: the download is cancelled and nothing is written.
  ASSERT_TRUE(ClickAt(form, 30, 95, 1));
  // The click before this one at (30, 95) hits the second link, which sits at top 80px in a 30px
  // font.
  ASSERT_TRUE(InSaveDialog("windowactivate --sync %w key --delay 50 Escape"));
  ASSERT_TRUE(PumpUntil([&] { return !cancelled.empty(); }));
  EXPECT_EQ(cancelled[0], server_.Url("/other.bin"));
  // This is expected to time out: for 300 ms neither other.bin appears on disk nor does a second
  // completion arrive.
  EXPECT_FALSE(PumpUntil([&] { return fs::exists(root_ / "other.bin") || completed.size() != 1; },
                         std::chrono::milliseconds(300)));
}

TEST_F(DownloadsAndMenuTest, SaveImageAsSavesTheImageUnderThePointer) {
  const std::string png = PngOf(120, 80, 0x2060c0ff);
  server_.AddFile("/pictures/chart.png", png, "image/png");
  server_.AddPage("/gallery", "<html><body style='margin:0'>"
                              "<img src='/pictures/chart.png' style='position:absolute;left:20px;top:20px'>"
                              "</body></html>");
  BrowserForm* form = OpenPage(server_.Url("/gallery"));
  ASSERT_NE(form, nullptr);
  std::vector<std::string> urls;
  bool complete = false;
  form->browser()->SetBeforeDownloadCallback([&](CefRefPtr<CefBrowser>, CefRefPtr<CefDownloadItem> item,
                                                 const CefString&, CefRefPtr<CefBeforeDownloadCallback> callback) {
    urls.push_back(item->GetURL().ToString());
    // Passing false skips the dialog, so saving from the menu writes straight to root_/saved.png.
    callback->Continue((root_ / "saved.png").string(), false);
  });
  form->browser()->SetDownloadUpdatedCallback(
      [&](CefRefPtr<CefBrowser>, CefRefPtr<CefDownloadItem> item, CefRefPtr<CefDownloadItemCallback>) {
        complete = complete || item->IsComplete();
      });

  // The image is placed at (20, 20) and is 120×80, so a right click at (60, 50) lands on it and
  // opens the image menu.
  ASSERT_TRUE(ClickAt(form, 60, 50, 3));
  ASSERT_TRUE(PumpUntil([] { return !ShownMenuLabels().empty(); }));
  Screenshot("image_menu.png");
  // The separator appears as "-" because the default read mode keeps separators.
  EXPECT_EQ(ShownMenuLabels(), (std::vector<std::string>{"复制图片", "图片另存为...", "-", "打印"}));
  ASSERT_TRUE(ClickMenuItem("图片另存为..."));
  ASSERT_TRUE(PumpUntil([&] { return complete; }));
  ASSERT_EQ(urls.size(), 1u);
  EXPECT_EQ(urls[0], server_.Url("/pictures/chart.png"));
  EXPECT_EQ(ReadFile(root_ / "saved.png"), png);
}

TEST_F(DownloadsAndMenuTest, TheEnginesOwnMenuItemsSpeakTheClientsLanguage) {
  server_.AddPage("/field", "<html><body style='margin:0'>"
                            "<input style='position:absolute;left:10px;top:10px;width:300px;height:40px' value='文本'>"
                            "</body></html>");
  BrowserForm* form = OpenPage(server_.Url("/field"));
  ASSERT_NE(form, nullptr);
  // (50, 30) falls inside the input at left 10, top 10, 300×40, so the menu that opens is the one
  // for editable fields.
  ASSERT_TRUE(ClickAt(form, 50, 30, 3));
  ASSERT_TRUE(PumpUntil([] { return !ShownMenuLabels().empty(); }));
  Screenshot("field_menu.png");
  const std::vector<std::string> labels = ShownMenuLabels();
  auto has = [&](const char* label) { return std::find(labels.begin(), labels.end(), label) != labels.end(); };
  EXPECT_TRUE(has("粘贴")) << ::testing::PrintToString(labels);
  EXPECT_TRUE(has("全选")) << ::testing::PrintToString(labels);
  EXPECT_TRUE(has("插入 Unicode 控制字符")) << ::testing::PrintToString(labels);
  // Each English label is checked both with and without the mnemonic underscore, because
  // gtk_menu_item_get_label returns the label text with any underscore in it.
  EXPECT_FALSE(has("_Paste") || has("Paste") || has("Select _All") || has("Select All") ||
               has("Insert Unicode Control Character"))
      << ::testing::PrintToString(labels);
  ASSERT_TRUE(Xdotool("key Escape"));
  // Waiting until no menu is visible means no menu is left open when the test finishes.
  EXPECT_TRUE(PumpUntil([] { return ShownMenuLabels().empty(); }));
}

// page holds body markup only. The loop wraps it in a document with a UTF-8 meta charset so its
// Chinese text is read as UTF-8.
struct MenuCase {
  const char* name;
  const char* page;  // the body; the right click goes to (60, 30)
  const char* expected;  // a label the menu must show
};

// Every item the engine adds, in every kind of menu, is worded in Chinese: by its stock
// action, by its own wording when it has none, in the submenus too.
TEST_F(DownloadsAndMenuTest, EveryEngineItemOfEveryMenuIsWordedInChinese) {
  server_.AddFile("/pictures/dot.png", PngOf(120, 80, 0x20c060ff), "image/png");
  const MenuCase cases[] = {
      {"link", "<a href='/elsewhere' style='position:absolute;left:10px;top:10px;font-size:40px'>一个链接</a>",
       "复制链接地址"},
      {"selection",
       "<p id='t' style='position:absolute;left:10px;top:0;font-size:40px;margin:10px 0'>选中的文字 selected</p>"
       "<script>getSelection().selectAllChildren(document.getElementById('t'));</script>",
       "复制"},
      {"link with selection",
       "<a id='t' href='/elsewhere' style='position:absolute;left:10px;top:10px;font-size:40px'>选中的链接</a>"
       "<script>getSelection().selectAllChildren(document.getElementById('t'));</script>",
       "复制链接地址"},
      {"image", "<img src='/pictures/dot.png' style='position:absolute;left:20px;top:10px'>", "复制图片"},
      {"editable",
       "<input style='position:absolute;left:10px;top:10px;width:300px;height:40px' value='文本'>", "粘贴"},
  };
  for (const MenuCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The path is built from the case's index, so the third case is served at /menu-2 and every
    // case loads a page of its own.
    const std::string path = std::string("/menu-") + std::to_string(&c - cases);
    server_.AddPage(path, std::string("<html><head><meta charset='utf-8'></head><body style='margin:0'>") + c.page +
                              "</body></html>");
    BrowserForm* form = OpenPage(server_.Url(path));
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(ClickAt(form, 60, 30, 3));
    ASSERT_TRUE(PumpUntil([] { return !ShownMenuLabels().empty(); }, std::chrono::seconds(5)));
    // One extra pump lets pending events run before the labels, submenus included, are read.
    Pump();
    const std::vector<std::string> labels = ShownMenuLabels(Read::kItemsAndSubmenus);
    Screenshot(std::string("menu_") + std::to_string(&c - cases) + ".png");
    EXPECT_NE(std::find(labels.begin(), labels.end(), c.expected), labels.end()) << ::testing::PrintToString(labels);
    // Every label, submenu items included, must contain a CJK character. Separators are not
    // collected in this mode, so they cannot fail the check.
    for (const std::string& label : labels) EXPECT_TRUE(IsChinese(label)) << "\"" << label << "\" in " << c.name;
    ASSERT_TRUE(Xdotool("key Escape"));
    ASSERT_TRUE(PumpUntil([] { return ShownMenuLabels().empty(); }, std::chrono::seconds(5)));
    // Each case opens its own form. The form is not touched after Close; the case ends only once
    // its id no longer resolves to a window.
    const ui::Window::Id id = form->GetId();
    form->Close();
    ASSERT_TRUE(PumpUntil([id] { return ui::Window::FromId(id) == nullptr; }));
  }
}

}  // namespace
}  // namespace browser_test
