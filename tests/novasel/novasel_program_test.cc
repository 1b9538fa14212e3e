// The real Novasel program under an X server (Xvfb in CI): started from a copy of the
// installation folder with an offer on its command line, photographed into
// build/screens/upgrade_form.png, clicked with synthetic input, and followed to the
// installed update and the relaunched client. Skipped without a display.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <json/json.h>

#include "kit/ui/global_manager.h"
#include "novasel/form/upgrade_form.h"
#include "novasel/modules/install/client_process.h"
#include "novasel/main/thread_ids.h"
#include "update_site.h"
#include "support/kit_loop.h"
#include "support/private_display.h"
#include "support/tier.h"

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

std::string CommandLine(const UpdateInfo& info) { return EncodeCommand(info); }

// The shell command that photographs a window. import grabs the whole X server and never
// returns when the window goes away under it, which would freeze every other test on the
// display; the time limit ends it.
std::string Photograph(const std::string& window, const std::string& file) {
  return "timeout -s KILL 20 import -window " + window + " " + file + " 2>/dev/null";
}

// Where a control of the upgrade window lies, from the same skin laid out headless.
ui::UiRect ControlRect(const std::string& resources, const UpdateInfo& info, const wchar_t* name) {
  test_support::KitLoop kit;
  ui::UiRect rect;
  if (kit.Start(resources, ui::GlobalManager::ViewKind::kHeadless, {kThreadUI})) {
    auto* form = ui::MakeWindow<UpgradeForm>(info, InstallLayout("/nonexistent/"));
    if (OpenUpgradeForm(form)) {
      form->EnsureLayout();
      rect = form->FindControl(name)->GetPos();
    }
    form->DestroyWindow();
  }
  return rect;
}

// Exit status of the child, or -1 when it has not ended within `limit`.
int WaitForExit(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return -1;
}

KELVORA_TEST_TIER(NovaselProgram, kEndToEnd);

TEST(NovaselProgram, ShowsTheOfferAndInstallsOnAClick) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  // The click goes to window coordinates: no window of a parallel test may cover ours.
  test_support::PrivateDisplay display;
  ASSERT_TRUE(display.ok()) << "Xvfb did not start";
  UpdateSite site(KELVORA_DIST_DIR "/resources", KELVORA_DIST_DIR "/Novasel");
  ASSERT_TRUE(site.serving());
  const pid_t client = site.StartRunningClient();
  // A download held half-way until the progress page has been photographed.
  UpdateInfo info = site.Offer("/kelvora.zip?gate=1");
  info.desc = "1. 新增消息中心分类筛选\n2. 修复登录窗口偶尔无法输入的问题\n3. 优化更新包下载速度";
  const ui::UiRect button = ControlRect(site.install("resources"), info, L"yes_upgrade");
  ASSERT_GT(button.Width(), 0);

  const std::string program = site.install("Novasel");
  const std::string command = CommandLine(info);
  novasel_test::TempDir runtime;
  const pid_t updater = ::fork();
  if (updater == 0) {
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    if (::chdir(site.installDir().c_str()) != 0) ::_exit(126);
    ::execl(program.c_str(), program.c_str(), command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(updater, 0);

  std::string window;
  test_support::Eventually([&] {
    window = Capture("xdotool search --all --onlyvisible --pid " + std::to_string(updater) +
                     " --class UpgradeForm 2>/dev/null | head -n1");
    return !window.empty();
  });
  if (window.empty()) {
    ::kill(updater, SIGKILL);
    ::waitpid(updater, nullptr, 0);
    FAIL() << "the upgrade window did not appear";
  }
  // Once drawn, keep a picture of the offer.
  EXPECT_TRUE(test_support::WaitUntilDrawn(window));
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
  // The progress page: the download is held, so the window stays while it is photographed.
  ASSERT_TRUE(test_support::Eventually([&] { return site.DownloadStarted("kelvora.zip"); }));
  Capture(Photograph(window, (screens / "upgrade_form_download.png").string()));
  site.ReleaseHeldDownload("kelvora.zip");

  const int status = WaitForExit(updater, test_support::kStateDeadline);
  if (status < 0) {
    ::kill(updater, SIGKILL);
    ::waitpid(updater, nullptr, 0);
  }
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(site.IsRunning(client));
  ASSERT_TRUE(UpdateSite::WaitForFile(site.install("client_ran.txt")));
  EXPECT_EQ(ReadFile(site.install("libquorlin.so")), novasel_test::NewLibrary());
  EXPECT_EQ(ReadFile(site.install("Novasel.new")), novasel_test::NewUpdater());
  EXPECT_EQ(ReadFile(site.install("config.ini")), novasel_test::kUserSettings) << "the user's settings stay";
  EXPECT_EQ(ReadFile(site.install("cef/web_extension.so")), "engine extension");
  EXPECT_FALSE(novasel_test::Exists(site.install("download")));
}

// The real updater on a desktop of its own with a window manager, driven as a user
// drives it: the consent is a click, closing is Alt+F4 through openbox.
class NovaselOnDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    ASSERT_TRUE(display_.ok()) << "Xvfb with openbox did not start";
    ASSERT_TRUE(site_.serving());
  }
  void TearDown() override {
    if (updater_ > 0 && WaitForExit(updater_, std::chrono::seconds(0)) < 0) {
      ::kill(updater_, SIGKILL);
      ::waitpid(updater_, nullptr, 0);
    }
  }

  // Starts the updater with `info` and clicks its consent; the window id. With
  // `clientsStay` the clients it starts keep running until they are ended.
  std::string StartAndAccept(const UpdateInfo& info, bool clientsStay = false) {
    const ui::UiRect button = ControlRect(site_.install("resources"), info, L"yes_upgrade");
    const std::string window = Start(info, clientsStay);
    if (window.empty() || !test_support::WaitUntilDrawn(window)) return window;
    Capture("xdotool windowactivate --sync " + window + " mousemove --window " + window + " " +
            std::to_string((button.left + button.right) / 2) + " " + std::to_string((button.top + button.bottom) / 2) +
            " click 1");
    return window;
  }

  // Starts the updater with `info`; the id of its window, once shown.
  std::string Start(const UpdateInfo& info, bool clientsStay = false) {
    const std::string program = site_.install("Novasel");
    const std::string command = CommandLine(info);
    updater_ = ::fork();
    if (updater_ == 0) {
      // One updater per user runs at a time: each test's updater is the only one of its
      // own runtime folder.
      ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
      if (clientsStay) ::setenv("KELVORA_FAKE_CLIENT_STAY", "1", 1);
      if (::chdir(site_.installDir().c_str()) != 0) ::_exit(126);
      ::execl(program.c_str(), program.c_str(), command.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    return FindWindow("UpgradeForm");
  }

  // The visible window of the updater with that class; empty when none came.
  std::string FindWindow(const std::string& windowClass) {
    std::string window;
    test_support::Eventually([&] {
      // --all: the window of that class of the updater, not any of its windows or any of that class.
      window = Capture("xdotool search --all --onlyvisible --pid " + std::to_string(updater_) + " --class " +
                       windowClass + " 2>/dev/null | head -n1");
      return !window.empty();
    });
    return window;
  }

  // Alt+F4 on the window, the way a user closes it (the window manager asks it to go).
  void CloseByKeyboard(const std::string& window) {
    Capture("xdotool windowactivate --sync " + window + " key --clearmodifiers alt+F4");
  }

  // A click on the message box's OK button. The box (380 x 200, the button right in its
  // bottom row) stands centred on its owner, or on the screen when it has none.
  void ClickBoxOk(const std::string& owner) {
    int x = 0;
    int y = 0;
    if (owner.empty()) {
      std::sscanf(Capture("xdotool getdisplaygeometry").c_str(), "%d %d", &x, &y);
      x /= 2;
      y /= 2;
    } else {
      int left = 0, top = 0, width = 0, height = 0;
      const std::string shell = Capture("xdotool getwindowgeometry --shell " + owner + " | tr '\\n' ' '");
      std::sscanf(shell.c_str(), "WINDOW=%*d X=%d Y=%d WIDTH=%d HEIGHT=%d", &left, &top, &width, &height);
      x = left + width / 2;
      y = top + height / 2;
    }
    Capture("xdotool mousemove " + std::to_string(x + 320 - 190) + " " + std::to_string(y + 169 - 100) + " click 1");
  }

  // The whole screen, as the user sees it.
  std::string Screenshot(const std::string& window, const std::string& name) {
    const fs::path screens = fs::path(KELVORA_BINARY_DIR) / "screens";
    fs::create_directories(screens);
    const std::string shot = (screens / name).string();
    fs::remove(shot);
    Capture(Photograph(window, shot));
    return shot;
  }

  // The old installation is there, whole, and its client was started again.
  void ExpectOldInstallationBackAndRunning() {
    EXPECT_TRUE(UpdateSite::WaitForFile(site_.install("client_ran.txt"))) << "the client was not started again";
    EXPECT_EQ(ReadFile(site_.install("libquorlin.so")), novasel_test::kOldLibrary);
    EXPECT_EQ(ReadFile(site_.install("config.ini")), novasel_test::kUserSettings);
    EXPECT_FALSE(novasel_test::Exists(site_.install("Novasel.new")));
    EXPECT_FALSE(novasel_test::Exists(site_.install("download"))) << "nothing downloaded stays";
  }

  // The failure box is answered; the updater ends, the old client is back and no backup
  // ("kelvora2…") is left beside it.
  void ExpectUndoneWithoutBackupAfterTheBox() {
    ClickBoxOk("");
    EXPECT_EQ(WaitForExit(updater_, test_support::kStateDeadline), 0);
    updater_ = -1;
    ExpectOldInstallationBackAndRunning();
    EXPECT_EQ(ReadFile(site_.install("kelvora")), ReadFile(NOVASEL_FAKE_CLIENT));
    for (const std::string& name : novasel_test::ListTree(site_.installDir())) {
      EXPECT_NE(name.rfind("kelvora2", 0), 0u) << "a backup is left: " << name;
    }
  }

  test_support::PrivateDisplay display_{true};
  UpdateSite site_{KELVORA_DIST_DIR "/resources", KELVORA_DIST_DIR "/Novasel"};
  novasel_test::TempDir runtime_;
  pid_t updater_ = -1;
};

KELVORA_TEST_TIER(NovaselOnDesktop, kEndToEnd);

TEST_F(NovaselOnDesktop, ClosingTheWindowEndsAnEndlessDownloadAtOnce) {
  const pid_t client = site_.StartRunningClient();
  const std::string window = StartAndAccept(site_.Offer("/kelvora.zip?endless=1"));
  ASSERT_FALSE(window.empty()) << "the upgrade window did not appear";
  // The body keeps coming: the consent stopped the client and the download runs.
  EXPECT_TRUE(test_support::Eventually([&] { return !site_.IsRunning(client); }));
  EXPECT_TRUE(test_support::Eventually([&] { return site_.DownloadStarted("kelvora.zip"); }));
  EXPECT_TRUE(fs::exists(Screenshot(window, "novasel_endless_download.png")));
  EXPECT_FALSE(site_.IsRunning(client)) << "the consent stops the client";

  // The body never ends: only a close that stops the transfer lets the updater end.
  CloseByKeyboard(window);
  EXPECT_EQ(WaitForExit(updater_, test_support::kStateDeadline), 0);
  updater_ = -1;
  ExpectOldInstallationBackAndRunning();
}

// The user starts the client again while the update downloads: that start waits for the
// update (nothing of it runs), the install ends it before it replaces a file, and the
// client the updater starts is the one judged: the update is kept.
TEST_F(NovaselOnDesktop, AStartDuringTheDownloadWaitsAndTheUpdateIsKept) {
  const pid_t client = site_.StartRunningClient();
  const std::string window = StartAndAccept(site_.Offer("/kelvora.zip?gate=1"));
  ASSERT_FALSE(window.empty()) << "the upgrade window did not appear";
  EXPECT_TRUE(test_support::Eventually([&] { return site_.DownloadStarted("kelvora.zip"); }));
  EXPECT_TRUE(test_support::Eventually([&] { return !site_.IsRunning(client); })) << "the consent ends the client";

  const pid_t userStart = site_.StartRunningClient();
  EXPECT_TRUE(test_support::Eventually([&] { return novasel_test::WaitsForALock(userStart); }))
      << "the start waits for the update";
  site_.ReleaseHeldDownload("kelvora.zip");

  EXPECT_EQ(WaitForExit(updater_, test_support::kStateDeadline), 0);
  updater_ = -1;
  EXPECT_FALSE(site_.IsRunning(userStart)) << "the install ended the start that waited";
  EXPECT_EQ(ReadFile(site_.install("libquorlin.so")), novasel_test::NewLibrary()) << "the update is kept";
  EXPECT_TRUE(UpdateSite::WaitForFile(site_.install("client_ran.txt"))) << "the new client ran";
  EXPECT_FALSE(novasel_test::Exists(site_.install("download"))) << "its health check is passed";
}

// The user starts the client while the download runs and then gives the update up (closes
// the window): the start that waited becomes the client; the updater starts no second one.
TEST_F(NovaselOnDesktop, AStartThatWaitedForAnUpdateGivenUpBecomesTheOnlyClient) {
  site_.StartRunningClient();
  const std::string window = StartAndAccept(site_.Offer("/kelvora.zip?gate=1"), true);
  ASSERT_FALSE(window.empty()) << "the upgrade window did not appear";
  EXPECT_TRUE(test_support::Eventually([&] { return site_.DownloadStarted("kelvora.zip"); }));
  const pid_t userStart = site_.StartRunningClient();
  EXPECT_TRUE(test_support::Eventually([&] { return novasel_test::WaitsForALock(userStart); }))
      << "the start waits for the update";

  CloseByKeyboard(window);
  EXPECT_EQ(WaitForExit(updater_, test_support::kStateDeadline), 0);
  updater_ = -1;
  site_.ReleaseHeldDownload("kelvora.zip");
  EXPECT_TRUE(test_support::Eventually([&] { return !novasel_test::WaitsForALock(userStart); }));
  EXPECT_TRUE(site_.IsRunning(userStart)) << "the start that waited goes on";
  EXPECT_EQ(FindClientProcesses(InstallLayout(site_.installDir())), std::vector<pid_t>{userStart})
      << "it is the only client";
  EXPECT_EQ(ReadFile(site_.install("libquorlin.so")), novasel_test::kOldLibrary);
  EXPECT_FALSE(novasel_test::Exists(site_.install("download")));
}

TEST_F(NovaselOnDesktop, APackageWithoutTheClientIsRefusedWithTheErrorBox) {
  const UpdateInfo offer = site_.OfferPackage("noclient.zip", {{"Novasel", novasel_test::NewUpdater(), 0100755},
                                                               {"libquorlin.so", novasel_test::NewLibrary()}});
  const std::string window = StartAndAccept(offer);
  ASSERT_FALSE(window.empty()) << "the upgrade window did not appear";
  const std::string box = FindWindow("MsgBox");
  ASSERT_FALSE(box.empty()) << "no error box";
  EXPECT_TRUE(test_support::WaitUntilDrawn(box));
  EXPECT_TRUE(fs::exists(Screenshot("root", "novasel_refused_package.png")));
  // The installation was not touched while the box is up.
  EXPECT_EQ(ReadFile(site_.install("libquorlin.so")), novasel_test::kOldLibrary);

  ClickBoxOk(window);
  EXPECT_EQ(WaitForExit(updater_, test_support::kStateDeadline), 0);
  updater_ = -1;
  ExpectOldInstallationBackAndRunning();
  for (const std::string& name : novasel_test::ListTree(site_.installDir())) {
    EXPECT_NE(name.rfind("kelvora2", 0), 0u) << "no backup was made: " << name;
  }
}

// A package whose client cannot start (here one that crashes in its check mode, as one
// missing a library would fail there) is refused before anything is replaced: no backup
// is made, the old client is started again and the user is told.
TEST_F(NovaselOnDesktop, APackageWhoseClientCannotStartIsRefusedBeforeAnythingIsReplaced) {
  const UpdateInfo offer =
      site_.OfferPackage("crashing.zip", {{"kelvora", ReadFile(NOVASEL_FAILING_CHECK_CRASH), 0100755},
                                          {"Novasel", novasel_test::NewUpdater(), 0100755},
                                          {"libquorlin.so", novasel_test::NewLibrary()}});
  const std::string window = StartAndAccept(offer);
  ASSERT_FALSE(window.empty()) << "the upgrade window did not appear";
  const std::string box = FindWindow("MsgBox");
  ASSERT_FALSE(box.empty()) << "the refusal was not shown";
  EXPECT_TRUE(test_support::WaitUntilDrawn(box));
  // A window that opens after the box, as the old client's login window does, over the
  // same place: the box stays above it.
  const pid_t other = ::fork();
  if (other == 0) {
    ::execl(KELVORA_TEST_DRAG_SOURCE, KELVORA_TEST_DRAG_SOURCE, "500", "300", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::vector<unsigned long> covering;
  EXPECT_TRUE(test_support::Eventually([&] { return !(covering = display_.FindByTitle("drag source")).empty(); }));
  if (!covering.empty()) {
    EXPECT_TRUE(display_.IsAbove(std::stoul(box), covering.front())) << "the box is covered";
  }
  EXPECT_TRUE(fs::exists(Screenshot("root", "novasel_client_cannot_start.png")));
  ::kill(other, SIGKILL);
  ::waitpid(other, nullptr, 0);
  EXPECT_EQ(ReadFile(site_.install("libquorlin.so")), novasel_test::kOldLibrary) << "nothing was replaced";
  EXPECT_TRUE(UpdateSite::WaitForFile(site_.install("client_ran.txt"))) << "the old client is back while the box is up";

  ExpectUndoneWithoutBackupAfterTheBox();
}

// A new client that passes its check but cannot come up (it ends before its first
// window, as one that crashes at its start would): the update is undone, its backup
// goes, the old client is started again and the user is told.
TEST_F(NovaselOnDesktop, ANewClientThatDoesNotComeUpIsUndoneAndTheUserIsTold) {
  const UpdateInfo offer = site_.OfferPackage("dying.zip", {{"kelvora", ReadFile(NOVASEL_FAILING_START), 0100755},
                                                            {"Novasel", novasel_test::NewUpdater(), 0100755},
                                                            {"libquorlin.so", novasel_test::NewLibrary()}});
  const std::string window = StartAndAccept(offer);
  ASSERT_FALSE(window.empty()) << "the upgrade window did not appear";
  const std::string box = FindWindow("MsgBox");
  ASSERT_FALSE(box.empty()) << "the failure was not shown";
  EXPECT_TRUE(test_support::WaitUntilDrawn(box));
  EXPECT_TRUE(fs::exists(Screenshot("root", "novasel_new_client_undone.png")));
  EXPECT_TRUE(UpdateSite::WaitForFile(site_.install("client_ran.txt"))) << "the old client is back while the box is up";

  ExpectUndoneWithoutBackupAfterTheBox();
}

// An install that fails after the window has gone (here a folder of the installation
// that cannot be written) is undone, the old client comes back, and the user is told.
TEST_F(NovaselOnDesktop, AFailedInstallIsUndoneAndTheUserIsTold) {
  const std::string resources = site_.install("resources");
  if (novasel_test::RunProgram({"chattr", "+i", resources}) != 0) {
    GTEST_SKIP() << "chattr +i is not available here; the failing install cannot be staged";
  }
  struct Unlock {
    std::string path;
    ~Unlock() { novasel_test::RunProgram({"chattr", "-i", path}); }
  } unlock{resources};

  const std::string window = StartAndAccept(site_.Offer());
  ASSERT_FALSE(window.empty()) << "the upgrade window did not appear";
  const std::string box = FindWindow("MsgBox");
  ASSERT_FALSE(box.empty()) << "the failure was not shown";
  // The window manager no longer lists the upgrade window: the box stands alone.
  EXPECT_TRUE(test_support::Eventually([&] {
    const auto managed = display_.Stacking();
    return std::find(managed.begin(), managed.end(), std::stoul(window)) == managed.end();
  })) << "the upgrade window is still managed";
  EXPECT_TRUE(test_support::WaitUntilDrawn(box));
  EXPECT_TRUE(fs::exists(Screenshot("root", "novasel_install_failed.png")));
  // The old client is already back while the box is up.
  EXPECT_TRUE(UpdateSite::WaitForFile(site_.install("client_ran.txt")));

  ClickBoxOk("");
  EXPECT_EQ(WaitForExit(updater_, test_support::kStateDeadline), 0);
  updater_ = -1;
  ExpectOldInstallationBackAndRunning();
}

// The offer as a keyboard user meets it: it opens with the keyboard, on its 立即更新,
// which shows the focus mark. Esc declines an optional offer, as 以后再说 does; a forced
// offer, which has no close button either, stays, and Enter accepts it.
TEST_F(NovaselOnDesktop, TheOfferOpensWithTheKeyboardOnItsAcceptAndEscDeclinesUnlessForced) {
  const pid_t client = site_.StartRunningClient();
  struct Row {
    const char* offer;
    bool forced;
    const wchar_t* accept;
  };
  for (const Row& row : {Row{"optional", false, L"yes_upgrade"}, Row{"forced", true, L"yes_upgrade2"}}) {
    SCOPED_TRACE(row.offer);
    UpdateInfo info = site_.Offer("/kelvora.zip?endless=1");
    info.forceUpgrade = row.forced;
    const ui::UiRect accept = ControlRect(site_.install("resources"), info, row.accept);
    ASSERT_GT(accept.Width(), 0);
    const std::string window = Start(info);
    ASSERT_FALSE(window.empty()) << "the upgrade window did not appear";
    ASSERT_TRUE(test_support::Eventually([&] { return display_.ActiveWindow() == std::stoul(window); }))
        << "the offer has the keyboard";
    // The mark's left side, a few pixels left of the button, half-way down.
    EXPECT_TRUE(test_support::Eventually([&] {
      return Capture("timeout -s KILL 20 import -window " + window + " -crop 1x1+" + std::to_string(accept.left - 5) +
                     "+" + std::to_string((accept.top + accept.bottom) / 2) + " -depth 8 txt:- 2>/dev/null")
                 .find("#2F80ED") != std::string::npos;
    })) << "立即更新 is marked";
    Screenshot(window, std::string("novasel_offer_keyboard_") + row.offer + ".png");

    Capture("xdotool key --clearmodifiers Escape");
    if (!row.forced) {
      EXPECT_EQ(WaitForExit(updater_, test_support::kStateDeadline), 0) << "Esc declines";
      updater_ = -1;
      EXPECT_TRUE(site_.IsRunning(client)) << "a declined offer leaves the client alone";
      continue;
    }
    // Still there: Enter accepts it, and the download starts.
    Capture("xdotool key --clearmodifiers Return");
    EXPECT_TRUE(test_support::Eventually([&] { return site_.DownloadStarted("kelvora.zip"); })) << "Enter accepts";
    EXPECT_LT(WaitForExit(updater_, std::chrono::seconds(0)), 0);
    CloseByKeyboard(window);
    EXPECT_EQ(WaitForExit(updater_, test_support::kStateDeadline), 0);
    updater_ = -1;
    ExpectOldInstallationBackAndRunning();
  }
}

}  // namespace
}  // namespace novasel
