// The client's start-up: the single-instance rule with its pid file, the updater
// hand-offs, a missing engine folder, and whole runs of the installed program under
// the X server (skipped without a display).
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "client/client_process.h"
#include "client/modules/update/novasel_impl.h"
#include "client/shell/pid_file.h"
#include "client/shell/updater_handoff.h"
#include "client/standin_desktop.h"
#include "client/shell/updater_handoff.h"
#include "platform/named_mutex.h"
#include "support/private_display.h"
#include "support/temp_directory.h"
#include "support/tier.h"

namespace client_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::ReadFile;
using test_support::TempDirectory;
using test_support::WriteFile;

constexpr auto kStartTimeout = test_support::kStateDeadline;

// A process whose program file is named "kelvora" without being the client.
class FakeClient {
 public:
  explicit FakeClient(const TempDirectory& dir) {
    const std::string program = dir.File("kelvora");
    fs::copy_file("/bin/sleep", program);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execl(program.c_str(), "kelvora", "30", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Until exec has happened /proc/<pid>/exe still names the test.
    test_support::WaitUntil([this] {
      std::error_code unreadable;
      return fs::read_symlink("/proc/" + std::to_string(pid_) + "/exe", unreadable).filename() == "kelvora";
    });
  }
  ~FakeClient() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

pid_t PidOfNothing() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

TEST(PidFile, OnlyALiveClientNamedInTheFileCountsAsRunning) {
  TempDirectory dir;
  FakeClient client(dir);
  const std::string path = dir.File("kelvora.pid");
  struct Row {
    const char* name;
    std::string contents;
    bool running;
  };
  const Row rows[] = {
      {"a running client", std::to_string(client.pid()) + "\n", true},
      {"a client without the line feed", std::to_string(client.pid()), true},
      {"another program", std::to_string(::getppid()) + "\n", false},
      {"this very process (reused id)", std::to_string(::getpid()) + "\n", false},
      {"a process that is gone", std::to_string(PidOfNothing()) + "\n", false},
      {"no number", "kelvora\n", false},
      {"empty", "", false},
      {"negative", "-1\n", false},
  };
  for (const Row& row : rows) {
    WriteFile(path, row.contents);
    EXPECT_EQ(CheckRunningInstance(path), row.running) << row.name;
  }
  fs::remove(path);
  EXPECT_FALSE(CheckRunningInstance(path)) << "no pid file";
}

TEST(PidFile, IsRewrittenWithTheOwnIdOrReportsWhyNot) {
  TempDirectory dir;
  const std::string path = dir.File("kelvora.pid");
  WriteFile(path, "123456789 and a long stale tail\n");
  ASSERT_EQ(WritePidFileAt(path), PidFileWriteResult::kWritten);
  EXPECT_EQ(ReadFile(path), std::to_string(::getpid()) + "\n");

  // A folder where the file should be cannot be replaced: not an access problem.
  const std::string blocked = dir.File("blocked.pid");
  fs::create_directory(blocked);
  WriteFile(blocked + "/keep", "x");
  EXPECT_EQ(WritePidFileAt(blocked), PidFileWriteResult::kFailed);
  EXPECT_TRUE(fs::is_directory(blocked));
  EXPECT_EQ(WritePidFileAt(dir.File("missing/kelvora.pid")), PidFileWriteResult::kFailed);
}

class UpdaterHandoffTest : public testing::Test {
 protected:
  std::string Dir() const { return dir_.path() + "/"; }
  TempDirectory dir_;
};

TEST_F(UpdaterHandoffTest, NewCopyReplacesTheUpdaterWithItsModeAndIsThenRemoved) {
  const std::string program = ReadFile("/bin/true");  // a whole program of this system
  WriteFile(dir_.File("Novasel"), "old updater");
  WriteFile(dir_.File("Novasel.new"), program);
  ::chmod(dir_.File("Novasel.new").c_str(), 0755);
  // A hand-off that was killed half-way left its temporary copy.
  WriteFile(dir_.File("Novasel.handoff-Ab12Cd"), program.substr(0, 100));

  EXPECT_EQ(HandOffNewUpdater(Dir()), UpdaterHandoff::kReplaced);
  EXPECT_EQ(ReadFile(dir_.File("Novasel")), program);
  EXPECT_EQ(fs::status(dir_.File("Novasel")).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  EXPECT_FALSE(fs::exists(dir_.File("Novasel.new")));
  EXPECT_EQ(HandOffNewUpdater(Dir()), UpdaterHandoff::kNothingWaiting);
  // Nothing but the two names is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);
}

// A copy that is not a whole program of this system never takes the updater's place:
// it is refused and deleted, and the updater that works stays.
TEST_F(UpdaterHandoffTest, AnIncompleteCopyIsRefusedAndTheUpdaterStays) {
  const std::string program = ReadFile("/bin/true");
  ASSERT_GT(program.size(), 4096u);
  const std::vector<std::pair<std::string, std::string>> copies = {
      {"empty", ""},
      {"ELF magic and zeros", std::string("\x7f" "ELF", 4) + std::string(60, '\0')},
      {"half of it", program.substr(0, program.size() / 2)},
      {"short by its last 4 KiB", program.substr(0, program.size() - 4096)},
      {"a script", "#!/bin/sh\nexit 0\n"},
  };
  for (const auto& [name, content] : copies) {
    SCOPED_TRACE(name);
    WriteFile(dir_.File("Novasel"), "the updater that works");
    WriteFile(dir_.File("Novasel.new"), content);
    ::chmod(dir_.File("Novasel.new").c_str(), 0755);
    EXPECT_EQ(HandOffNewUpdater(Dir()), UpdaterHandoff::kRefused);
    EXPECT_EQ(ReadFile(dir_.File("Novasel")), "the updater that works");
    EXPECT_FALSE(fs::exists(dir_.File("Novasel.new")));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);
  }
}

TEST_F(UpdaterHandoffTest, ACopyThatCannotBeReadKeepsTheOldUpdater) {
  WriteFile(dir_.File("Novasel"), "old updater");
  fs::create_directory(dir_.File("Novasel.new"));  // cannot be read as a program file

  EXPECT_EQ(HandOffNewUpdater(Dir()), UpdaterHandoff::kRefused);
  EXPECT_EQ(ReadFile(dir_.File("Novasel")), "old updater");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 2);
}

// "Novasel.updating" takes the updater's place only as a whole program of this system;
// anything else under that name is removed, and the updater that works stays.
TEST_F(UpdaterHandoffTest, OnlyAWholeUpdatingCopyIsMovedOverTheUpdater) {
  const std::string program = ReadFile("/bin/true");
  struct Row {
    const char* name;
    std::string content;
    bool adopted;
  };
  const Row rows[] = {
      {"a whole program", program, true},
      {"a text file", "left by an update", false},
      {"an empty file", "", false},
      {"a program cut short", program.substr(0, program.size() / 2), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WriteFile(dir_.File("Novasel"), "the updater that works");
    WriteFile(dir_.File("Novasel.updating"), row.content);
    ::chmod(dir_.File("Novasel.updating").c_str(), 0755);
    EXPECT_EQ(CNovaselImpl::GetInstance().UpdateFileName(Dir()), row.adopted);
    EXPECT_EQ(ReadFile(dir_.File("Novasel")), row.adopted ? program : "the updater that works");
    EXPECT_FALSE(fs::exists(dir_.File("Novasel.updating")));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);
  }
  EXPECT_TRUE(CNovaselImpl::GetInstance().UpdateFileName(Dir())) << "nothing waiting";
}

// --- the installed program ---

KELVORA_TEST_TIER(ClientProgram, kEndToEnd);

TEST(ClientProgram, MissingEngineFolderEndsWithTheMessage) {
  for (bool folder_is_a_file : {false, true}) {
    Installation installation;
    fs::remove_all(installation.File("cef"));
    if (folder_is_a_file) WriteFile(installation.File("cef"), "not a folder");
    ClientProcess client(installation, /*with_display=*/false);
    EXPECT_EQ(client.WaitForExit(kStartTimeout), 0) << folder_is_a_file;
    EXPECT_NE(client.Stderr().find("提示: 请解压Cef.rar压缩包"), std::string::npos) << client.Stderr();
    EXPECT_FALSE(fs::exists(installation.File("kelvora.pid")));
  }
}

// Every file below the folder with its size and time of last change.
std::vector<std::string> FolderState(const std::string& folder) {
  std::vector<std::string> state;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    std::string line = entry.path().string();
    if (entry.is_regular_file()) {
      line += " " + std::to_string(entry.file_size()) + " " +
              std::to_string(entry.last_write_time().time_since_epoch().count());
    }
    state.push_back(line);
  }
  std::sort(state.begin(), state.end());
  return state;
}

// The check mode the updater starts a new release's programs in: they load what a start
// loads and exit, without a display, without the single-instance rule or an update's
// repair, and without writing anything (no log, no pid file, no settings).
TEST(ClientProgram, TheCheckModeLoadsWhatAStartLoadsAndTouchesNothing) {
  Installation installation;
  // A download waits: a start of either program that is not in its check mode clears it.
  WriteFile(installation.File("download/kelvora.zip"), "a download in progress");
  const auto before = FolderState(installation.dir());
  TempDirectory runtime;
  const std::string run = "cd " + installation.dir() + " && env -u DISPLAY XDG_RUNTIME_DIR=" + runtime.path() + " ";
  for (const bool updaterAtWork : {false, true}) {
    // The updater that runs the check holds its single-instance name.
    const auto updater = updaterAtWork ? platform::NamedMutex::TryAcquireIn(runtime.path(), "NovaselMutex") : nullptr;
    for (const char* program : {"./kelvora", "./Novasel"}) {
      SCOPED_TRACE(std::string(program) + (updaterAtWork ? " beside an updater at work" : " alone"));
      const std::string output = RunCommand(run + program + " --self-check 2>&1; echo exit=$?");
      EXPECT_NE(output.find("are loaded"), std::string::npos) << output;
      EXPECT_NE(output.find("exit=0"), std::string::npos) << output;
      EXPECT_EQ(FolderState(installation.dir()), before);
    }
  }

  // Without the browser module the client's check fails, saying why.
  fs::remove(installation.File("libkelvora_browser.so"));
  const std::string output = RunCommand(run + "./kelvora --self-check 2>&1; echo exit=$?");
  EXPECT_NE(output.find("the browser module cannot be loaded"), std::string::npos) << output;
  EXPECT_NE(output.find("exit=1"), std::string::npos) << output;
}

class ClientOnDisplay : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  }

  // The window manager's close (the title bar's button), which is how the tests end a
  // client without moving the shared pointer.
  static void CloseLoginWindow(const std::string& window) { ASSERT_TRUE(RequestWindowClose(window)); }
};

KELVORA_TEST_TIER(ClientOnDisplay, kEndToEnd);

TEST_F(ClientOnDisplay, StartsShowsTheLoginWindowAndEndsWithZeroWhenItIsClosed) {
  Installation installation;
  WriteFile(installation.File("kelvora.pid"), std::to_string(::getppid()) + "\n");  // stale: another program
  WriteFile(installation.File("Novasel"), "old updater");
  const std::string newUpdater = ReadFile("/bin/true");  // a whole program: the hand-off takes it
  WriteFile(installation.File("Novasel.new"), newUpdater);
  ::chmod(installation.File("Novasel.new").c_str(), 0755);

  ClientProcess client(installation, true);
  const std::string window = WaitForVisibleWindow(client.pid(), "LoginForm", kStartTimeout);
  ASSERT_FALSE(window.empty()) << client.Stderr();
  EXPECT_EQ(ReadFile(installation.File("kelvora.pid")), std::to_string(client.pid()) + "\n");
  EXPECT_EQ(ReadFile(installation.File("Novasel")), newUpdater);
  EXPECT_FALSE(fs::exists(installation.File("Novasel.new")));

  EXPECT_TRUE(WaitUntilDrawn(window));
  Xdotool("windowraise " + window);
  EXPECT_TRUE(ScreenshotWindow(window, "login_form.png"));

  CloseLoginWindow(window);
  EXPECT_EQ(client.WaitForExit(kStartTimeout), 0) << client.Stderr();
  // A normal exit leaves the pid file as it was.
  EXPECT_EQ(ReadFile(installation.File("kelvora.pid")), std::to_string(client.pid()) + "\n");
}

TEST_F(ClientOnDisplay, SecondStartBringsTheFirstWindowForwardAndLeavesThePidFile) {
  Installation installation;
  ClientProcess first(installation, true);
  const std::string window = WaitForVisibleWindow(first.pid(), "LoginForm", kStartTimeout);
  ASSERT_FALSE(window.empty()) << first.Stderr();
  const std::string pid_file = ReadFile(installation.File("kelvora.pid"));
  ASSERT_EQ(pid_file, std::to_string(first.pid()) + "\n");

  ASSERT_TRUE(Xdotool("windowunmap --sync " + window));
  ASSERT_TRUE(FindVisibleWindows(first.pid(), "LoginForm").empty());

  ClientProcess second(installation, true);
  EXPECT_EQ(second.WaitForExit(kStartTimeout), 0) << second.Stderr();
  EXPECT_EQ(WaitForVisibleWindow(first.pid(), "LoginForm"), window);
  EXPECT_TRUE(FindVisibleWindows(second.pid(), "LoginForm").empty());
  EXPECT_EQ(ReadFile(installation.File("kelvora.pid")), pid_file);

  CloseLoginWindow(window);
  EXPECT_EQ(first.WaitForExit(kStartTimeout), 0) << first.Stderr();
}

TEST_F(ClientOnDisplay, UnwritablePidFileShowsTheErrorBoxAndStartsNothing) {
  Installation installation;
  fs::create_directory(installation.File("kelvora.pid"));
  WriteFile(installation.File("kelvora.pid/keep"), "x");

  ClientProcess client(installation, true);
  const std::string box = WaitForVisibleWindow(client.pid(), "错误", kStartTimeout, /*by_title=*/true);
  ASSERT_FALSE(box.empty()) << client.Stderr();
  EXPECT_TRUE(FindVisibleWindows(client.pid(), "LoginForm").empty());
  ASSERT_TRUE(Xdotool("windowfocus --sync " + box + " key Return"));
  EXPECT_EQ(client.WaitForExit(kStartTimeout), 0) << client.Stderr();
  EXPECT_TRUE(fs::is_directory(installation.File("kelvora.pid")));
}

// --- the browser side, loaded on first need ---

// Whether the process has a file of that name mapped (a loaded library).
bool HasMapped(pid_t pid, const std::string& name) {
  return ReadFile("/proc/" + std::to_string(pid) + "/maps").find(name) != std::string::npos;
}

TEST(ClientProgram, IsNotLinkedWithTheWebEngineWhichItsBrowserModuleBrings) {
  const std::string program = RunCommand("ldd " KELVORA_DIST_DIR "/kelvora 2>&1");
  ASSERT_NE(program.find("libgtk-3"), std::string::npos) << program;
  EXPECT_EQ(program.find("webkit2gtk"), std::string::npos) << program;
  EXPECT_EQ(program.find("javascriptcoregtk"), std::string::npos) << program;
  const std::string module = RunCommand("ldd " KELVORA_DIST_DIR "/libkelvora_browser.so 2>&1");
  EXPECT_NE(module.find("libwebkit2gtk-4.1"), std::string::npos) << module;
}

// libcurl and the libraries it pulls in are loaded by the first web call, not at start.
TEST(ClientProgram, IsNotLinkedWithLibcurl) {
  const std::string program = RunCommand("ldd " KELVORA_DIST_DIR "/kelvora 2>&1");
  ASSERT_NE(program.find("libgtk-3"), std::string::npos) << program;
  EXPECT_EQ(program.find("libcurl"), std::string::npos) << program;
}

// Real X input on the login window (400 x 520): the places of its fields in the skin.
struct LoginPoint {
  int x, y;
};
constexpr LoginPoint kPhoneField{200, 193}, kPasswordField{200, 247}, kLoginButton{200, 340},
    kRegisterLink{75, 387};
// The stand-in's start page in the main window: its "onLogout" button.
constexpr LoginPoint kLogoutButton{581, 212};

// Whether a process runs (an ended one whose parent has not reaped it does not).
bool IsRunning(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const auto state = stat.rfind(')');
  return state != std::string::npos && state + 2 < stat.size() && stat[state + 2] != 'Z';
}

// The client a log-out started in the installation: the one its pid file names.
pid_t WaitForRelaunchedClient(const Installation& installation, pid_t old_pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    const pid_t pid = std::atoi(ReadFile(installation.File("kelvora.pid")).c_str());
    if (pid > 0 && pid != old_pid && IsRunning(pid)) return pid;
    std::this_thread::sleep_for(100ms);
  }
  return -1;
}

// A process that is not the test's child: waits up to 10 s for it to end, then kills it.
void EndProcess(pid_t pid) {
  for (int i = 0; i < 200 && IsRunning(pid); ++i) std::this_thread::sleep_for(50ms);
  if (IsRunning(pid)) ::kill(pid, SIGKILL);
}

bool ClickOn(const std::string& window, LoginPoint point) {
  return ClickAt(window, point.x, point.y);
}

using ClientOnDesktop = StandinDesktopTest;

KELVORA_TEST_TIER(ClientOnDesktop, kEndToEnd);

TEST_F(ClientOnDesktop, LoginOpensTheMainWindowWithItsPageAndASecondStartShowsIt) {
  ClientProcess client(installation_, true);
  const std::string login = WaitForVisibleWindow(client.pid(), "LoginForm", kStartTimeout);
  ASSERT_FALSE(login.empty()) << client.Stderr();

  ASSERT_TRUE(WaitUntilDrawn(login));
  ASSERT_TRUE(Xdotool("windowactivate --sync " + login));
  ASSERT_TRUE(ClickOn(login, kPhoneField));
  ASSERT_TRUE(Xdotool("type --delay 20 13800000001"));
  ASSERT_TRUE(ClickOn(login, kPasswordField));
  ASSERT_TRUE(Xdotool("type --delay 20 kelvora123"));
  ASSERT_TRUE(ClickOn(login, kLoginButton));

  const std::string main = WaitForVisibleWindow(client.pid(), "MultiBrowserForm", kStartTimeout);
  ASSERT_FALSE(main.empty()) << client.Stderr();
  EXPECT_TRUE(FindVisibleWindows(client.pid(), "LoginForm").empty());
  // The browser side came with the login, and with it the engine.
  EXPECT_TRUE(HasMapped(client.pid(), "libkelvora_browser.so"));
  EXPECT_TRUE(HasMapped(client.pid(), "libwebkit2gtk-4.1"));
  ASSERT_TRUE(service_.WaitForPage("/", kStartTimeout)) << "the main window's page was not asked for";
  EXPECT_TRUE(WaitUntilDrawn(main));
  EXPECT_TRUE(ScreenshotWindow(main, "startup_main_window.png"));

  // A second start brings the main window back and leaves.
  ASSERT_TRUE(Xdotool("windowunmap --sync " + main));
  ASSERT_TRUE(FindVisibleWindows(client.pid(), "MultiBrowserForm").empty());
  ClientProcess second(installation_, true);
  EXPECT_EQ(second.WaitForExit(kStartTimeout), 0) << second.Stderr();
  EXPECT_EQ(WaitForVisibleWindow(client.pid(), "MultiBrowserForm"), main);
  EXPECT_FALSE(client.WaitForExit(100ms).has_value()) << "the first client runs on";

  // The page's log-out leaves through the main window: its browsers close, the engine
  // shuts down after the UI loop, and the client ends with 0; the new client it starts
  // comes up at its login window.
  ASSERT_TRUE(WaitUntilDrawn(main));
  ASSERT_TRUE(Xdotool("mousemove --window " + main + " " + std::to_string(kLogoutButton.x) + " " +
                      std::to_string(kLogoutButton.y) + " click 1"));
  EXPECT_EQ(client.WaitForExit(kStartTimeout), 0) << client.Stderr();
  const pid_t relaunched = WaitForRelaunchedClient(installation_, client.pid(), kStartTimeout);
  ASSERT_GT(relaunched, 0) << "no new client after the log-out";
  const std::string next_login = WaitForVisibleWindow(relaunched, "LoginForm", kStartTimeout);
  EXPECT_FALSE(next_login.empty());
  if (!next_login.empty()) RequestWindowClose(next_login);
  EndProcess(relaunched);
}

TEST_F(ClientOnDesktop, RegistrationWindowLoadsTheEngineAndTheClientStillEndsInOrder) {
  ClientProcess client(installation_, true);
  const std::string login = WaitForVisibleWindow(client.pid(), "LoginForm", kStartTimeout);
  ASSERT_FALSE(login.empty()) << client.Stderr();

  ASSERT_TRUE(WaitUntilDrawn(login));
  ASSERT_TRUE(Xdotool("windowactivate --sync " + login));
  ASSERT_TRUE(ClickOn(login, kRegisterLink));
  const std::string browser = WaitForVisibleWindow(client.pid(), "CEF_Control_Example", kStartTimeout);
  ASSERT_FALSE(browser.empty()) << client.Stderr();
  EXPECT_TRUE(HasMapped(client.pid(), "libwebkit2gtk-4.1"));
  EXPECT_TRUE(service_.WaitForPage("/register", kStartTimeout)) << "the registration page was not asked for";

  // Closing the browser window and then the login window ends the client with 0, its
  // engine shut down after the UI loop.
  ASSERT_TRUE(RequestWindowClose(browser));
  ASSERT_TRUE(WaitForNoVisibleWindow(client.pid(), "CEF_Control_Example")) << client.Stderr();
  ASSERT_TRUE(RequestWindowClose(login));
  EXPECT_EQ(client.WaitForExit(kStartTimeout), 0) << client.Stderr();
}

}  // namespace
}  // namespace client_test
