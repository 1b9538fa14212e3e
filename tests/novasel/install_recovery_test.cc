// The kill-point table: the install is killed (SIGKILL, as a crash or power loss ends
// it) at moments of its backup and replacement, then the next start repairs it: the
// real updater program started again, or the client's start-up. Every row must end in
// the complete old or the complete new installation, with a client that runs, the
// user's settings kept and nothing of the download left.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>
#include <map>
#include <string>
#include <vector>

#include "support/wait.h"
#include "novasel/modules/install/install_plan.h"
#include "support/private_display.h"
#include "test_support.h"

extern char** environ;

namespace novasel {
namespace {

namespace fs = std::filesystem;
using novasel_test::Exists;
using novasel_test::ReadFile;
using novasel_test::TempDir;
using novasel_test::TreeState;
using novasel_test::WriteFile;

constexpr char kStamp[] = "20241224";
constexpr char kOldClient[] = "#!/bin/sh\necho old > \"$(dirname \"$0\")/client_ran.txt\"\n";
constexpr char kSettings[] = "[setting]\nserver=our.own.server\n";

// Runs a program with extra environment variables; its wait status.
int Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv) {
  std::vector<std::string> env(extraEnv);
  for (char** e = environ; *e; ++e) {
    if (std::string(*e).rfind("NOVASEL_TEST_CRASH_AT=", 0) != 0) env.emplace_back(*e);
  }
  std::vector<char*> args;
  std::vector<char*> envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  args.push_back(nullptr);
  envp.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), envp.data()) != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

// The installation as the user has it: every entry and its content, leaving out what
// the update process itself keeps beside it (backups, the lock file, the run marker).
std::map<std::string, std::string> Installation(const std::string& root) {
  return TreeState(
      root,
      [](const std::string& rel) {
        return rel.rfind("kelvora2", 0) == 0 || rel == ".novasel-install.lock" || rel == "client_ran.txt";
      },
      // Programs by size and hash, so a failed comparison prints something readable.
      [](const std::string& content) {
        return content.size() < 256 ? content
                                    : std::to_string(content.size()) + " bytes, hash " +
                                          std::to_string(std::hash<std::string>()(content));
      });
}

void MakeInstallation(const std::string& root) {
  WriteFile(root + "/kelvora", kOldClient, 0755);
  fs::copy_file(KELVORA_DIST_DIR "/Novasel", root + "/Novasel");
  WriteFile(root + "/libquorlin.so", "old library");
  WriteFile(root + "/config.ini", kSettings);
  WriteFile(root + "/serverca.pem", "our CA");
  WriteFile(root + "/notes-of-the-user.txt", "a file only the user has");
  WriteFile(root + "/cef/ext.so", "engine extension");
  WriteFile(root + "/logs/log.log", "log lines");
  for (int i = 0; i < 4; ++i) WriteFile(root + "/resources/skin" + std::to_string(i) + ".xml", "old skin");
}

void StagePackage(const std::string& root) {
  const std::string staging = root + "/download/unpacked/";
  WriteFile(root + "/download/kelvora.zip", "zip bytes");
  fs::create_directories(staging);
  fs::copy_file(NOVASEL_FAKE_CLIENT, staging + "kelvora");
  WriteFile(staging + "Novasel", "new updater", 0755);
  WriteFile(staging + "libquorlin.so", "new library");
  WriteFile(staging + "config.ini", "[setting]\nserver=production\n");
  for (int i = 0; i < 4; ++i) WriteFile(staging + "resources/skin" + std::to_string(i) + ".xml", "new skin");
  WriteFile(staging + "resources/lang/zh_CN/gdstrings.ini", "new strings");
}

class InstallRecoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeInstallation(old_.path());
    oldState_ = Installation(old_.path());
    // The complete new installation, from an install that nobody interrupted.
    MakeInstallation(reference_.path());
    StagePackage(reference_.path());
    std::vector<PlanEntry> plan;
    std::string error;
    ASSERT_TRUE(MakeInstallPlan(InstallLayout(reference_.path()), plan, error)) << error;
    steps_ = static_cast<int>(plan.size());
    ASSERT_EQ(Spawn({NOVASEL_INSTALL_HELPER, "install", reference_.path(), kStamp}, {}), 0);
    newState_ = Installation(reference_.path());
    ASSERT_NE(oldState_, newState_);
    ASSERT_EQ(newState_["config.ini"], kSettings);
  }

  TempDir old_;
  TempDir reference_;
  std::map<std::string, std::string> oldState_;
  std::map<std::string, std::string> newState_;
  int steps_ = 0;
};

TEST_F(InstallRecoveryTest, EveryKillPointEndsInAWholeOldOrNewInstallation) {
  enum Ends { kOld, kNew };
  struct Row {
    std::string crashAt;
    Ends ends;
  };
  const std::vector<Row> rows = {
      {"begin", kOld},                                   // journal written, nothing else
      {"backup:1", kOld},                                // first file backed up
      {"backup:6", kOld},                                // half-way through the backup
      {"install", kNew},                                 // backup synced, nothing replaced
      {"install:3", kNew},                               // a few files replaced
      {"install:" + std::to_string(steps_ - 1), kNew},   // everything but the client
      {"install:" + std::to_string(steps_), kNew},       // the client replaced too
      {"installed", kNew},                               // done, downloads not cleared
  };
  for (const char* repairer : {"updater", "client"}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(repairer) + " after a kill at " + row.crashAt);
      TempDir dir;
      TempDir runtime;
      const std::string root = dir.path();
      MakeInstallation(root);
      StagePackage(root);

      const int killed = Spawn({NOVASEL_INSTALL_HELPER, "install", root, kStamp}, {"NOVASEL_TEST_CRASH_AT=" + row.crashAt});
      ASSERT_TRUE(WIFSIGNALED(killed) && WTERMSIG(killed) == SIGKILL) << "the kill point was not reached";

      if (std::string(repairer) == "updater") {
        // The real updater, started again (its command line is no offer, so it ends
        // once its start-up is done).
        const int status = Spawn({root + "/Novasel", "not an offer"}, {"XDG_RUNTIME_DIR=" + runtime.path()});
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      } else {
        const int status = Spawn({NOVASEL_INSTALL_HELPER, "client-start", root}, {});
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      }

      auto state = Installation(root);
      if (row.ends == kOld) {
        EXPECT_EQ(state, oldState_);
      } else {
        // The running updater's own program is never replaced; its new copy waits.
        state["Novasel"] = newState_["Novasel"];
        EXPECT_EQ(state, newState_);
      }
      EXPECT_FALSE(Exists(root + "/download")) << "nothing of the download stays";
      EXPECT_EQ(ReadFile(root + "/config.ini"), kSettings);

      // The client that is there runs.
      fs::remove(root + "/client_ran.txt");
      const int ran = Spawn({root + "/kelvora"}, {});
      EXPECT_TRUE(WIFEXITED(ran) && WEXITSTATUS(ran) == 0);
      EXPECT_EQ(ReadFile(root + "/client_ran.txt"), row.ends == kOld ? "old\n" : "ran\n");
    }
  }
}

// The real client started after an install was killed with everything in place but the
// client program: its start-up finishes the install, starts the new client program in
// its place, and the login window comes up on the complete new installation.
TEST(ClientStartAfterAKill, FinishesTheInstallAndShowsTheLoginWindow) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  test_support::PrivateDisplay display;
  ASSERT_TRUE(display.ok()) << "Xvfb did not start";
  TempDir dir;
  TempDir runtime;
  const std::string root = dir.path();
  fs::copy(KELVORA_DIST_DIR, root, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  // The user's settings: a server of their own (a closed loopback port: no test reaches
  // out of the machine).
  const std::string settings = "[Server]\nProtocol=http\nBaseApiUri=127.0.0.1:9/web.api\n";
  WriteFile(root + "/config.ini", settings);
  const std::string staging = root + "/download/unpacked/";
  WriteFile(root + "/download/kelvora.zip", "zip bytes");
  fs::create_directories(staging);
  fs::copy_file(root + "/kelvora", staging + "kelvora");
  fs::copy_file(root + "/libquorlin.so", staging + "libquorlin.so");
  WriteFile(staging + "resources/notes/1.4.8.0.txt", "release notes");
  std::vector<PlanEntry> plan;
  std::string error;
  ASSERT_TRUE(MakeInstallPlan(InstallLayout(root), plan, error)) << error;
  ASSERT_EQ(plan.back().target, "kelvora");

  const int killed = Spawn({NOVASEL_INSTALL_HELPER, "install", root, kStamp},
                           {"NOVASEL_TEST_CRASH_AT=install:" + std::to_string(plan.size() - 1)});
  ASSERT_TRUE(WIFSIGNALED(killed) && WTERMSIG(killed) == SIGKILL);
  ASSERT_TRUE(Exists(staging + "kelvora")) << "killed before the client program was replaced";

  // The client, as a user starts it: from its folder, on the display.
  std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + runtime.path(), "GSETTINGS_BACKEND=memory",
                                  "WEBKIT_DISABLE_COMPOSITING_MODE=1"};
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    if (entry.rfind("XDG_RUNTIME_DIR=", 0) != 0 && entry.rfind("NOVASEL_TEST_CRASH_AT=", 0) != 0) env.push_back(entry);
  }
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = root + "/kelvora";
  char* argv[] = {program.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, root.c_str());
  pid_t client = 0;
  ASSERT_EQ(::posix_spawn(&client, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);

  std::string window;
  test_support::Eventually([&] {
    std::string out;
    if (FILE* pipe = ::popen("xdotool search --onlyvisible --class LoginForm 2>/dev/null | head -n1", "r")) {
      char buffer[64];
      while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
      ::pclose(pipe);
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    window = out;
    return !window.empty();
  });
  ::kill(client, SIGTERM);
  test_support::Eventually([&] { return ::waitpid(client, nullptr, WNOHANG) != 0; });
  ::kill(client, SIGKILL);
  ::waitpid(client, nullptr, 0);

  EXPECT_FALSE(window.empty()) << "the login window did not appear";
  EXPECT_EQ(ReadFile(root + "/resources/notes/1.4.8.0.txt"), "release notes");
  EXPECT_FALSE(Exists(root + "/download")) << "the start finished the install and cleared its download";
  EXPECT_NE(ReadFile(root + "/config.ini").find("BaseApiUri=127.0.0.1:9/web.api"), std::string::npos);
}

}  // namespace
}  // namespace novasel
