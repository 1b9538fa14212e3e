// The tray icon: the user's mouse reaches the owner as its callback message (headless),
// and under a real X server with a tray host (trayer) the icon embeds and reports where
// it is. The GTK case is skipped without a display or without trayer.
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "kit/ui/status_icon.h"
#include "kit_fixture.h"
#include "support/tier.h"

extern char** environ;

namespace kit_test {
namespace {

constexpr ui::UINT kTrayMessage = 2026;

class StatusIconTest : public KitFixture {};

TEST_F(StatusIconTest, MouseOnTheIconReachesTheOwnerUntilTheIconOrTheOwnerIsGone) {
  WriteSkin("t/plain.xml", R"(<Window size="200,100"><VBox/></Window>)");
  TestForm* owner = OpenForm(L"t", L"plain.xml");
  ASSERT_NE(owner, nullptr);
  ui::StatusIcon icon;
  ASSERT_TRUE(icon.Add(*owner, kTrayMessage, 107, "", L"提示"));
  EXPECT_FALSE(icon.Add(*owner, kTrayMessage, 107, "", L"again"));

  icon.OnMouse(ui::WM_MOUSEMOVE);
  icon.OnMouse(ui::WM_LBUTTONDOWN);
  icon.OnMouse(ui::WM_RBUTTONUP);
  Pump();
  ASSERT_EQ(owner->messages.size(), 3u);
  for (const auto& m : owner->messages) {
    EXPECT_EQ(m.first, kTrayMessage);
    EXPECT_EQ(m.second, 107u);
  }

  // Blanking keeps the icon (and its place); an unreadable picture is refused.
  icon.SetBlank(true);
  EXPECT_TRUE(icon.IsBlank());
  EXPECT_TRUE(icon.IsAdded());
  EXPECT_FALSE(icon.SetImage((root_ / "no_such.png").string()));

  ASSERT_TRUE(icon.Delete());
  EXPECT_FALSE(icon.Delete());
  icon.OnMouse(ui::WM_LBUTTONDOWN);
  Pump();
  EXPECT_EQ(owner->messages.size(), 3u);

  // An icon that outlives its owner posts into nothing.
  ASSERT_TRUE(icon.Add(*owner, kTrayMessage, 107, "", L""));
  owner->DestroyWindow();
  icon.OnMouse(ui::WM_LBUTTONDOWN);
  Pump();
}

// A tray host for the test's X display; stopped with the object.
class TrayHost {
 public:
  TrayHost() {
    const char* argv[] = {"trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request",
                          "--height", "24", "--SetDockType", "true", nullptr};
    if (posix_spawnp(&pid_, "trayer", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
  }
  ~TrayHost() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

class GtkStatusIconTest : public KitFixture {
 protected:
  ui::GlobalManager::ViewKind ViewKind() const override { return ui::GlobalManager::ViewKind::kGtk; }
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    if (system("command -v trayer >/dev/null 2>&1") != 0) GTEST_SKIP() << "no trayer";
    KitFixture::SetUp();
  }
};

KELVORA_TEST_TIER(GtkStatusIconTest, kX);

TEST_F(GtkStatusIconTest, EmbedsInATrayHostAndReportsItsPlace) {
  WriteSkin("t/plain.xml", R"(<Window size="200,100"><VBox/></Window>)");
  TestForm* owner = OpenForm(L"t", L"plain.xml");
  ASSERT_NE(owner, nullptr);
  TrayHost host;
  ASSERT_TRUE(host.started());
  // A picture of our own: a 22 x 22 blue square.
  const std::string picture = (root_ / "icon.png").string();
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 22, 22);
  gdk_pixbuf_fill(pixbuf, 0x2F80EDFF);
  ASSERT_TRUE(gdk_pixbuf_save(pixbuf, picture.c_str(), "png", nullptr, nullptr));
  g_object_unref(pixbuf);

  ui::StatusIcon icon;
  ASSERT_TRUE(icon.Add(*owner, kTrayMessage, 107, picture, L"提示"));
  // The tray first embeds the icon, then gives it its size: wait until the place settles.
  ASSERT_TRUE(PumpUntil([&] { return icon.IsEmbedded() && icon.GetGeometry().Width() >= 16; },
                        std::chrono::milliseconds(10000)))
      << "the icon did not embed in trayer";
  // Settled: its place has not changed for 200 ms.
  ui::UiRect place = icon.GetGeometry();
  for (int i = 0; i < 20; ++i) {
    if (!PumpUntil([&] { return !(icon.GetGeometry() == place); }, std::chrono::milliseconds(200))) break;
    place = icon.GetGeometry();
  }
  GdkWindow* root = gdk_get_default_root_window();
  const int screen_width = gdk_window_get_width(root), screen_height = gdk_window_get_height(root);
  EXPECT_GE(place.left, 0);
  EXPECT_GE(place.top, 0);
  EXPECT_LE(place.right, screen_width);
  EXPECT_LE(place.bottom, screen_height);
  // trayer sits at the bottom edge.
  EXPECT_GT(place.top, screen_height / 2);

  // Flashing keeps it embedded in the same place.
  icon.SetBlank(true);
  EXPECT_FALSE(PumpUntil([&] { return !icon.IsEmbedded() || !(icon.GetGeometry() == place); },
                         std::chrono::milliseconds(100)));
  EXPECT_TRUE(icon.IsEmbedded());
  EXPECT_EQ(icon.GetGeometry(), place);
  icon.Delete();
}

}  // namespace
}  // namespace kit_test
