// The real Novasel program under an X server (Xvfb in CI): started from a copy of the
// installation folder with an offer on its command line, photographed into
// build/screens/upgrade_form.png, clicked with synthetic input, and followed to the
// installed update and the relaunched client. Skipped without a display.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include <json/json.h>

#include "kit/base/thread_manager.h"
#include "kit/ui/global_manager.h"
#include "kit/base/message_loop.h"
#include "novasel/form/upgrade_form.h"
#include "novasel/main/thread_ids.h"
#include "update_site.h"
#include "support/private_display.h"

namespace novasel {
namespace {

namespace fs = std::filesystem;
using novasel_test::ReadFile;
using novasel_test::UpdateSite;

// Output of a command line run through the shell (the test's own fixed commands only).
std::string Capture(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    ::pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

std::string CommandLine(const UpdateInfo& info) {
  Json::Value offer;
  offer["downloadUrl"] = info.downloadUrl;
  offer["md5"] = info.md5;
  offer["version"] = info.version;
  offer["versionName"] = info.versionName;
  offer["desc"] = info.desc;
  offer["forceUpgrade"] = info.forceUpgrade;
  return Json::StyledWriter().write(offer);
}

// The shell command that photographs a window. import grabs the whole X server and never
// returns when the window goes away under it, which would freeze every other test on the
// display; the time limit ends it.
std::string Photograph(const std::string& window, const std::string& file) {
  return "timeout -s KILL 20 import -window " + window + " " + file + " 2>/dev/null";
}

// Where a control of the upgrade window lies, from the same skin laid out headless.
ui::UiRect ControlRect(const std::string& resources, const UpdateInfo& info, const wchar_t* name) {
  nbase::MessageLoop loop(nbase::MessageLoop::Kind::kUI);
  nbase::ThreadManager::RegisterThread(kThreadUI);
  ui::UiRect rect;
  if (ui::GlobalManager::Startup(resources, ui::GlobalManager::ViewKind::kHeadless)) {
    auto* form = ui::MakeWindow<UpgradeForm>(info, InstallLayout("/nonexistent/"));
    if (OpenUpgradeForm(form)) {
      form->EnsureLayout();
      rect = form->FindControl(name)->GetPos();
    }
    form->DestroyWindow();
    loop.RunUntil([] { return false; }, std::chrono::milliseconds(5));
    ui::GlobalManager::Shutdown();
  }
  nbase::ThreadManager::UnregisterThread();
  return rect;
}

// Exit status of the child, or -1 when it has not ended within `limit`.
int WaitForExit(pid_t pid, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return -1;
}

TEST(NovaselProgram, ShowsTheOfferAndInstallsOnAClick) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  // The click goes to window coordinates: no window of a parallel test may cover ours.
  test_support::PrivateDisplay display;
  ASSERT_TRUE(display.ok()) << "Xvfb did not start";
  UpdateSite site(KELVORA_DIST_DIR "/resources", KELVORA_DIST_DIR "/Novasel");
  ASSERT_TRUE(site.serving());
  const pid_t client = site.StartRunningClient();
  // A download held half-way until the progress page has been photographed.
  UpdateInfo info = site.Offer("/hold/kelvora.zip");
  info.desc = "1. 新增消息中心分类筛选\n2. 修复登录窗口偶尔无法输入的问题\n3. 优化更新包下载速度";
  const ui::UiRect button = ControlRect(site.install("resources"), info, L"yes_upgrade");
  ASSERT_GT(button.Width(), 0);

  const std::string program = site.install("Novasel");
  const std::string command = CommandLine(info);
  const pid_t updater = ::fork();
  if (updater == 0) {
    if (::chdir(site.installDir().c_str()) != 0) ::_exit(126);
    ::execl(program.c_str(), program.c_str(), command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(updater, 0);

  std::string window;
  for (int i = 0; i < 100 && window.empty(); ++i) {
    window = Capture("xdotool search --onlyvisible --pid " + std::to_string(updater) +
                     " --class UpgradeForm 2>/dev/null | head -n1");
    if (window.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (window.empty()) {
    ::kill(updater, SIGKILL);
    ::waitpid(updater, nullptr, 0);
    FAIL() << "the upgrade window did not appear";
  }
  // Let it draw, then keep a picture of the offer.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const fs::path screens = fs::path(KELVORA_BINARY_DIR) / "screens";
  fs::create_directories(screens);
  const std::string shot = (screens / "upgrade_form.png").string();
  fs::remove(shot);
  Capture(Photograph(window, shot));
  EXPECT_TRUE(fs::exists(shot));

  const int x = (button.left + button.right) / 2;
  const int y = (button.top + button.bottom) / 2;
  Capture("xdotool windowraise " + window + " mousemove --window " + window + " " + std::to_string(x) + " " +
          std::to_string(y) + " click 1");
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  Capture(Photograph(window, (screens / "upgrade_form_download.png").string()));
  site.ReleaseHeldDownload("kelvora.zip");

  const int status = WaitForExit(updater, std::chrono::seconds(30));
  if (status < 0) {
    ::kill(updater, SIGKILL);
    ::waitpid(updater, nullptr, 0);
  }
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(site.IsRunning(client));
  ASSERT_TRUE(UpdateSite::WaitForFile(site.install("client_ran.txt")));
  EXPECT_EQ(ReadFile(site.install("libquorlin.so")), novasel_test::kNewLibrary);
  EXPECT_EQ(ReadFile(site.install("Novasel.new")), novasel_test::kNewUpdater);
}

}  // namespace
}  // namespace novasel
