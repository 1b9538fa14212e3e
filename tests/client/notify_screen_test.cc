// The message centre and the toast as the real GTK windows under an X server: the toast
// appears at the lower right of the work area without taking the focus and closes on its
// (shortened) timer; both are photographed into build/screens/. Skipped without a display.
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdlib>

#include "client_process.h"
#include "notify_fixture.h"
#include "support/next_frame.h"
#include "support/tier.h"
// Last: Xlib's macros clash with the test framework's names.
#include <X11/Xlib.h>

namespace notify_test {
namespace {

class NotifyScreenTest : public NotifyFixture {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    NotifyFixture::SetUp();
  }
  ui::GlobalManager::ViewKind ViewKind() const override { return ui::GlobalManager::ViewKind::kGtk; }

  // The window's next frame is painted and on the X server.
  bool Drawn(ui::Window* window) {
    test_support::NextFrame frame(static_cast<GtkWidget*>(window->view()->GetNativeContainer()));
    return PumpUntil([&] { return frame.Painted(); });
  }

  // The screen's pixels of a rectangle (grown by `margin`), saved as build/screens/<name>.
  GdkPixbuf* Photograph(const ui::UiRect& r, int margin, const std::string& name) {
    GdkWindow* root = gdk_get_default_root_window();
    const int left = std::max(0, r.left - margin), top = std::max(0, r.top - margin);
    const int right = std::min(gdk_window_get_width(root), r.right + margin);
    const int bottom = std::min(gdk_window_get_height(root), r.bottom + margin);
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, left, top, right - left, bottom - top);
    if (!shot) return nullptr;
    const fs::path dir = fs::path(KELVORA_BINARY_DIR) / "screens";
    fs::create_directories(dir);
    EXPECT_TRUE(gdk_pixbuf_save(shot, (dir / name).c_str(), "png", nullptr, nullptr));
    return shot;
  }

  // The X server's own answer: the screen rectangle of this process's mapped window of
  // a class, or an empty one when there is none.
  ui::UiRect MappedWindowRect(const std::string& class_name) {
    const std::vector<std::string> found = client_test::FindVisibleWindows(::getpid(), class_name);
    if (found.empty()) return ui::UiRect{};
    Display* display = XOpenDisplay(nullptr);
    if (!display) return ui::UiRect{};
    const ::Window window = static_cast<::Window>(std::stoul(found.front()));
    XWindowAttributes attributes{};
    int x = 0, y = 0;
    ::Window child = 0;
    ui::UiRect rect;
    if (XGetWindowAttributes(display, window, &attributes) &&
        XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child)) {
      rect = ui::UiRect{x, y, x + attributes.width, y + attributes.height};
    }
    XCloseDisplay(display);
    return rect;
  }
};

KELVORA_TEST_TIER(NotifyScreenTest, kX);

TEST_F(NotifyScreenTest, TheToastAppearsAtTheLowerRightAndClosesOnItsTimer) {
  NotifyForm::Show(Push(5, "订单 SO-20261214-001 已付款，请及时安排发货。"));
  NotifyForm* toast = NotifyForm::GetInstance();
  ASSERT_NE(toast, nullptr);
  const ui::Window::Id id = toast->GetId();
  Pump();
  const ui::UiRect work = ui::GlobalManager::GetWorkArea();
  const ui::UiRect r = toast->GetWindowRect();
  EXPECT_EQ(r.left, work.right - 286);
  EXPECT_EQ(r.top, work.bottom - 181);
  EXPECT_LE(r.right, work.right);
  EXPECT_LE(r.bottom, work.bottom);
  EXPECT_FALSE(toast->HasFocus());
  // Mapped there, as the X server sees it.
  ui::UiRect mapped;
  EXPECT_TRUE(PumpUntil([&] { return (mapped = MappedWindowRect("NotifyForm")) == r; }))
      << mapped.left << "," << mapped.top << " " << mapped.Width() << "x" << mapped.Height();
  ASSERT_TRUE(Drawn(toast));
  GdkPixbuf* shot = Photograph(r, 12, "toast.png");
  ASSERT_NE(shot, nullptr);
  g_object_unref(shot);

  now_ += 41;
  ASSERT_TRUE(PumpUntil([&] { return ui::Window::FromId(id) == nullptr; }));
  EXPECT_TRUE(PumpUntil([&] { return MappedWindowRect("NotifyForm").IsEmpty(); }));
}

TEST_F(NotifyScreenTest, TheMessageCentreListsTheUnreadTypesAboveThePointer) {
  MsgForm::Show(false, std::nullopt, false);
  MsgForm* centre = MsgForm::GetInstance();
  ASSERT_NE(centre, nullptr);
  MsgForm::OnNotifyMsg(Read(R"({"msgContent": "欢迎使用 Kelvora 企业版", "metadata": {"messageType": 1,
      "messageTypeName": "系统通知", "notify": true, "recipientOrgId": 501}})"));
  for (int i = 0; i < 12; ++i) {
    MsgForm::OnNotifyMsg(Read(R"({"msgContent": "新订单 SO-10)" + std::to_string(i) + R"( 待处理", "metadata": {
        "messageType": 2, "messageTypeName": "订单消息", "notify": true, "recipientOrgId": 501}})"));
  }
  MsgCategory approvals;
  approvals.msgType = 3;
  approvals.unread = 120;
  approvals.typeName = L"审批消息";
  approvals.latestMessage = L"张三提交了报销单，等待您审批";
  centre->AddMessage(approvals);

  const ui::UiRect work = ui::GlobalManager::GetWorkArea();
  // Left of the toast's corner, so that both photographs stay clean when the tests run
  // side by side on one X server.
  MsgForm::Show(true, ui::UiPoint{work.left + 300, work.bottom}, false);
  Pump();
  const ui::UiRect r = centre->GetWindowRect();
  EXPECT_EQ(r.Height(), 52 * 3 + 88);
  EXPECT_EQ(r.bottom, work.bottom);
  EXPECT_TRUE(PumpUntil([&] { return MappedWindowRect("MsgForm") == r; }));
  ASSERT_TRUE(Drawn(centre));
  GdkPixbuf* shot = Photograph(r, 12, "msg_form.png");
  ASSERT_NE(shot, nullptr);
  g_object_unref(shot);
}

}  // namespace
}  // namespace notify_test
