// The settings dialog and the about box as the real GTK program shows them, photographed
// into build/screens/settings_form.png and about_form.png. Skipped without a display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "client/core/client_settings.h"
#include "client/form/about_form.h"
#include "client/form/setting_form.h"
#include "form_fixture.h"
#include "support/next_frame.h"
#include "support/temp_directory.h"
#include "support/tier.h"

namespace {

namespace fs = std::filesystem;

class FormScreensTest : public test_support::FormTest {
 protected:
  // Overrides the fixture's headless start instead of adding to it, so the kit is started once,
  // with GTK, and only when an X display is named in DISPLAY.
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    StartKit(true);
  }
  // Photographs the window's rectangle of the screen after it has been drawn.
  bool Photograph(ui::Window* window, const std::string& name) {
    // The frame watcher is made before pumping so that it sees the next paint of the window's
    // native container; Photograph gives up with false if the loop never reports one.
    test_support::NextFrame frame(static_cast<GtkWidget*>(window->view()->GetNativeContainer()));
    if (!test_support::PumpUntil([&] { return frame.Painted(); })) return false;
    const ui::UiRect r = window->GetWindowRect();
    const fs::path dir = fs::path(KELVORA_BINARY_DIR) / "screens";
    fs::create_directories(dir);
    // Grabs the root window cropped to the window's screen rectangle: a 400 by 300 window at (100,
    // 50) gives "-crop 400x300+100+50". +repage drops that offset from the saved image, and the
    // tool's error output is discarded.
    const std::string command = "import -window root -crop " + std::to_string(r.Width()) + "x" +
                                std::to_string(r.Height()) + "+" + std::to_string(r.left) + "+" +
                                std::to_string(r.top) + " +repage '" + (dir / name).string() + "' 2>/dev/null";
    // A shot counts only when the command exits with 0 and the file it wrote is not empty.
    return std::system(command.c_str()) == 0 && fs::file_size(dir / name) > 0;
  }
};

KELVORA_TEST_TIER(FormScreensTest, kX);

TEST_F(FormScreensTest, SettingsDialog) {
  test_support::TempDirectory dir;
  // One switch is stored off, so the picture shows a cleared box beside two ticked ones.
  test_support::WriteFile(dir.File("config.ini"), "[Setting]\nenableSysAudio=False\n");
  ClientSettings settings(dir.File("config.ini"));
  SettingForm* form = SettingForm::ShowModal(nullptr, &settings);
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(Photograph(form, "settings_form.png"));
}

TEST_F(FormScreensTest, AboutBox) {
  AboutForm* form = AboutForm::ShowModal(nullptr);
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(Photograph(form, "about_form.png"));
}

}  // namespace
