/*
 * Checks that ShowMessageBox, with neither DISPLAY nor WAYLAND_DISPLAY set, writes "title: text"
 * and a line end to standard error. It also checks that a failed browser open or sound playback is
 * reported by returning false, with a reason when asked for one.
 */
#include "platform/message_box.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/sound_player.h"
#include "platform/web_browser.h"
#include "support/temp_directory.h"

namespace {

using test_support::ScopedEnvironment;

TEST(MessageBox, WithoutADisplayTheTextGoesToStandardError) {
  ScopedEnvironment display("DISPLAY", nullptr);
  ScopedEnvironment wayland("WAYLAND_DISPLAY", nullptr);
  testing::internal::CaptureStderr();
  platform::ShowMessageBox("提示", "没有找到cef文件夹");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "提示: 没有找到cef文件夹\n");
}

TEST(DesktopServices, FailuresAreReportedNotFatal) {
  EXPECT_FALSE(platform::OpenInDefaultBrowser(""));
  std::string why;
  EXPECT_FALSE(platform::OpenInDefaultBrowser("kelvora-no-such-scheme://x", &why));
  EXPECT_FALSE(why.empty()) << "the reason, for the log";
  EXPECT_FALSE(platform::PlaySoundFile("/no/such/sound.wav"));
}

}  // namespace
