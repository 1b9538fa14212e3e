#include "novasel/modules/logic/installer.h"

#include "novasel/modules/install/client_process.h"
#include "novasel/modules/install/install_plan.h"
#include "novasel/modules/install/install_transaction.h"
#include "novasel/modules/install/program_check.h"
#include "platform/named_mutex.h"
#include "platform/process_stat.h"
#include "platform/processes.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/private_display.h"
#include "support/tier.h"
#include "support/wait.h"
#include "test_support.h"
#include "update_site.h"

namespace novasel {
namespace {

namespace fs = std::filesystem;
using novasel_test::Exists;
using novasel_test::Library;
using novasel_test::ListTree;
using novasel_test::ReadFile;
using novasel_test::TempDir;
using novasel_test::TreeState;
using novasel_test::WriteFile;

constexpr char kStamp[] = "20240305";
constexpr char kUserSettings[] = "[server]\nhost=our.own.server\n";
// A whole program of this system, standing in for the package's new updater.
const std::string& NewUpdater() {
  static const std::string program = ReadFile("/bin/true");
  return program;
}

bool LockFile(const std::string& rel) { return rel == ".novasel-install.lock" || rel == ".novasel-update.lock"; }

// Every path below a folder with its content (folders and links by kind), for
// before/after comparisons.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  // The lock files of the install and of the updater's hold stay.
  return TreeState(root, [](const std::string& rel) { return LockFile(rel); });
}

// The same with programs by size and hash, so a failed comparison stays readable.
std::map<std::string, std::string> BriefSnapshot(const std::string& root) {
  return TreeState(
      root, [](const std::string& rel) { return LockFile(rel); },
      [](const std::string& content) {
        return content.size() < 256 ? content
                                    : std::to_string(content.size()) + " bytes, hash " +
                                          std::to_string(std::hash<std::string>()(content));
      });
}

std::map<std::string, std::string> WithoutDownloads(std::map<std::string, std::string> state) {
  for (auto it = state.begin(); it != state.end();) {
    it = it->first.rfind("download", 0) == 0 ? state.erase(it) : std::next(it);
  }
  return state;
}

// An old client of the table tests: it notes its start in client_ran.txt.
const char kOldClient[] = "#!/bin/sh\necho old > \"$(dirname \"$0\")/client_ran.txt\"\n";

class InstallTest : public ::testing::Test {
 public:
  void SetUp() override {
    // The current installation, with the user's settings and files of its own.
    WriteFile(install("kelvora"), "old client", 0755);
    WriteFile(install("Novasel"), "old updater", 0755);
    WriteFile(install("uninst"), "old uninstaller", 0755);
    WriteFile(install("libquorlin.so"), "old library");
    WriteFile(install("config.ini"), kUserSettings);
    WriteFile(install("serverca.pem"), "our own CA");
    WriteFile(install("cef/ext.so"), "engine extension");
    WriteFile(install("changelog.txt"), "a file the package does not bring");
    WriteFile(install("resources/skin.xml"), "old skin");
    WriteFile(install("resources/dialogs/box.xml"), "dialogs stays: its name holds log");
    WriteFile(install("logs/log.log"), "log lines");
    WriteFile(install("cef_temp/cache"), "engine cache");
    WriteFile(install("kelvora20200101/kelvora"), "an earlier backup");
    WriteFile(install(".hidden"), "dot names stay");
    WriteFile(outside_ / "target.txt", "outside the installation");
    fs::create_directory_symlink(outside_.path(), install("shortcut"));
    Stage();
  }

  // The downloaded and extracted package.
  void Stage() {
    WriteFile(layout_.packageFile(), "zip bytes");
    fs::create_directories(layout_.stagingDir());
    fs::copy_file(NOVASEL_FAKE_CLIENT, layout_.stagingDir() + "kelvora", fs::copy_options::overwrite_existing);
    WriteFile(layout_.stagingDir() + "Novasel", NewUpdater(), 0755);
    WriteFile(layout_.stagingDir() + "libquorlin.so", Library("new library"));
    // The release brings a key the user's file lacks, and a section.
    WriteFile(layout_.stagingDir() + "config.ini", "[server]\nhost=default.production.server\nport=443\n[ui]\nlang=\"zh-CN\"\n");
    WriteFile(layout_.stagingDir() + "resources/skin.xml", "new skin");
    WriteFile(layout_.stagingDir() + "resources/lang/zh_CN/gdstrings.ini", "new strings");
  }

  std::string install(const std::string& name) { return root_ / name; }
  std::string backup(const std::string& name) { return layout_.backupDir(kStamp) + name; }

  // Starts a table's row afresh: no client of the last row left, the installation as SetUp
  // makes it, an old client that notes its start in client_ran.txt, and `newClient` as the
  // package's client.
  void FreshInstallationWith(const std::string& newClient) {
    // The last row's client may still be ending: it would count as a client that runs.
    ASSERT_TRUE(test_support::WaitUntil([&] { return FindClientProcesses(layout_).empty(); }));
    for (const auto& entry : fs::directory_iterator(root_.path())) fs::remove_all(entry.path());
    SetUp();
    WriteFile(install("kelvora"), kOldClient, 0755);
    fs::copy_file(newClient, layout_.stagingDir() + "kelvora", fs::copy_options::overwrite_existing);
  }

  TempDir root_;
  TempDir outside_;
  InstallLayout layout_{root_.path()};
};

TEST_F(InstallTest, BacksUpEverythingReplacesOnlyWhatThePackageBringsAndRelaunches) {
  Installer installer(layout_, kStamp);
  ASSERT_TRUE(installer.Install());

  // The backup holds a copy of the whole old installation, links as links.
  EXPECT_EQ(ReadFile(backup("kelvora")), "old client");
  EXPECT_EQ(ReadFile(backup("Novasel")), "old updater");
  EXPECT_EQ(ReadFile(backup("uninst")), "old uninstaller");
  EXPECT_EQ(ReadFile(backup("libquorlin.so")), "old library");
  EXPECT_EQ(ReadFile(backup("config.ini")), kUserSettings);
  EXPECT_EQ(ReadFile(backup("serverca.pem")), "our own CA");
  EXPECT_EQ(ReadFile(backup("resources/skin.xml")), "old skin");
  EXPECT_EQ(ReadFile(backup("changelog.txt")), "a file the package does not bring");
  EXPECT_EQ(fs::read_symlink(backup("shortcut")), fs::path(outside_.path()));
  EXPECT_EQ(ListTree(outside_.path()), std::vector<std::string>{"target.txt"});
  for (const char* kept : {"logs", "cef_temp", "download", "kelvora20200101", "dialogs", ".hidden"}) {
    EXPECT_FALSE(Exists(backup(kept))) << kept;
    EXPECT_FALSE(Exists(backup(std::string("resources/") + kept))) << kept;
  }

  // The installation: the package's files in place, everything else as it was.
  EXPECT_EQ(ReadFile(install("kelvora")), ReadFile(NOVASEL_FAKE_CLIENT));
  EXPECT_EQ(ReadFile(install("Novasel")), "old updater");
  EXPECT_EQ(ReadFile(install("Novasel.new")), NewUpdater());
  EXPECT_EQ(ReadFile(install("libquorlin.so")), Library("new library"));
  EXPECT_EQ(ReadFile(install("resources/skin.xml")), "new skin");
  EXPECT_EQ(ReadFile(install("resources/lang/zh_CN/gdstrings.ini")), "new strings");
  EXPECT_EQ(ReadFile(install("config.ini")), "[server]\nhost=our.own.server\nport=443\n[ui]\nlang=\"zh-CN\"\n")
      << "the user's settings stay; the release's new keys are added";
  EXPECT_EQ(ReadFile(install("serverca.pem")), "our own CA");
  EXPECT_EQ(ReadFile(install("uninst")), "old uninstaller");
  EXPECT_EQ(ReadFile(install("changelog.txt")), "a file the package does not bring");
  EXPECT_EQ(ReadFile(install("cef/ext.so")), "engine extension");
  EXPECT_EQ(ReadFile(install("resources/dialogs/box.xml")), "dialogs stays: its name holds log");
  EXPECT_EQ(ReadFile(install("logs/log.log")), "log lines");
  EXPECT_EQ(ReadFile(install("cef_temp/cache")), "engine cache");
  EXPECT_EQ(ReadFile(install("kelvora20200101/kelvora")), "an earlier backup");
  EXPECT_EQ(ReadFile(install(".hidden")), "dot names stay");
  EXPECT_EQ(fs::read_symlink(install("shortcut")), fs::path(outside_.path()));
  // The package and the staged files are gone; the journal waits for the new client.
  EXPECT_EQ(ListTree(layout_.downloadDir()), (std::vector<std::string>{"install.journal", "replacing"}));
  EXPECT_EQ(PendingHealthCheck(layout_), HealthCheck::kWaiting);

  // A second update the same day keeps the first backup (the installation before the
  // day's first update) and backs up into a folder of its own.
  Stage();
  WriteFile(layout_.stagingDir() + "libquorlin.so", Library("newest library"));
  ASSERT_TRUE(Installer(layout_, kStamp).Install());
  EXPECT_EQ(ReadFile(backup("libquorlin.so")), "old library");
  EXPECT_EQ(ReadFile(install(std::string("kelvora") + kStamp + "-2/libquorlin.so")), Library("new library"));
  EXPECT_EQ(ReadFile(install("libquorlin.so")), Library("newest library"));

  // The relaunched client is the new one, and its window confirms the update.
  ASSERT_TRUE(installer.LaunchClient());
  test_support::WaitUntil([&] { return ReadFile(install("client_ran.txt")) == "ran\n"; });
  EXPECT_EQ(ReadFile(install("client_ran.txt")), "ran\n");
  EXPECT_TRUE(test_support::WaitUntil([&] { return !Exists(install("download")); }));
  EXPECT_EQ(ReadFile(backup("libquorlin.so")), "old library") << "a kept update keeps its backup";
}

TEST_F(InstallTest, APackageCanReplaceTheUninstallerAndAFirstSettingsFileIsInstalled) {
  WriteFile(layout_.stagingDir() + "uninst", "new uninstaller");
  fs::remove(install("config.ini"));
  fs::remove(layout_.stagingDir() + "Novasel");
  WriteFile(install("Novasel.new"), "an earlier hand-off");
  ASSERT_TRUE(Installer(layout_, kStamp).Install());
  EXPECT_EQ(ReadFile(install("uninst")), "new uninstaller");
  EXPECT_EQ(ReadFile(install("config.ini")), "[server]\nhost=default.production.server\nport=443\n[ui]\nlang=\"zh-CN\"\n");
  EXPECT_EQ(ReadFile(install("Novasel.new")), "an earlier hand-off") << "files the package does not bring stay";
}

// Every refusal and failure leaves the installation exactly as it was, and nothing of
// the download behind.
TEST_F(InstallTest, RefusalsAndFailuresLeaveTheInstallationAsItWas) {
  const std::string staging = layout_.stagingDir();
  struct Case {
    const char* name;
    std::function<void()> stage;
    uint64_t diskMargin = kDefaultDiskMargin;
    std::chrono::milliseconds startCheckLimit = kDefaultStartCheckLimit;
  };
  auto stageProgram = [&](const char* name, const std::string& program) {
    fs::copy_file(program, staging + name, fs::copy_options::overwrite_existing);
  };
  const Case cases[] = {
      {"a package without the client program", [&] { fs::remove(staging + "kelvora"); }},
      {"a client program for another system", [&] { WriteFile(staging + "kelvora", "MZ windows program", 0755); }},
      {"a client program that cannot run", [&] { fs::permissions(staging + "kelvora", fs::perms::owner_read); }},
      {"a 64-byte client: ELF magic and zeros",
       [&] { WriteFile(staging + "kelvora", std::string("\x7f" "ELF", 4) + std::string(60, '\0'), 0755); }},
      {"the first 1 MiB of the real client",
       [&] { WriteFile(staging + "kelvora", ReadFile(KELVORA_DIST_DIR "/kelvora").substr(0, 1 << 20), 0755); }},
      {"the real client short by 64 KiB",
       [&] {
         const std::string client = ReadFile(KELVORA_DIST_DIR "/kelvora");
         WriteFile(staging + "kelvora", client.substr(0, client.size() - (64 << 10)), 0755);
       }},
      {"an updater cut short", [&] { WriteFile(staging + "Novasel", NewUpdater().substr(0, 2000), 0755); }},
      {"no messaging library anywhere",
       [&] {
         fs::remove(staging + "libquorlin.so");
         fs::remove(install("libquorlin.so"));
       }},
      {"a file where a kept folder is", [&] { WriteFile(staging + "logs", "not a folder"); }},
      {"a file where the package needs a folder",
       [&] {
         WriteFile(install("logs/sub"), "a file in a kept folder");
         WriteFile(staging + "logs/sub/new.txt", "needs logs/sub as a folder");
       }},
      {"a link where the package needs a folder", [&] { WriteFile(staging + "shortcut/evil.txt", "through the link"); }},
      {"no disk space for the backup", [] {}, 1ull << 60},
      // The check mode: nothing is replaced by a program that cannot start.
      {"a client that fails its check", [&] { stageProgram("kelvora", NOVASEL_FAILING_CHECK_EXIT); }},
      {"a client that crashes in its check", [&] { stageProgram("kelvora", NOVASEL_FAILING_CHECK_CRASH); }},
      {"a client still in its check at the limit", [&] { stageProgram("kelvora", NOVASEL_FAILING_CHECK_HANG); },
       kDefaultDiskMargin, std::chrono::seconds(1)},
      {"an updater that fails its check", [&] { stageProgram("Novasel", "/bin/false"); }},
      {"a messaging library that is no shared object", [&] { WriteFile(staging + "libquorlin.so", "library of 1.4.8.0"); }},
      {"an engine module cut short",
       [&] { WriteFile(staging + "cef/ext.so", Library("engine module").substr(0, 1000)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(layout_.downloadDir());
    Stage();
    c.stage();
    const auto before = Snapshot(root_.path());
    Installer installer(layout_, kStamp);
    installer.diskMargin = c.diskMargin;
    installer.startCheckLimit = c.startCheckLimit;
    EXPECT_FALSE(installer.Install());
    EXPECT_FALSE(installer.lastError().empty());
    auto after = Snapshot(root_.path());
    auto expected = before;
    for (auto* state : {&after, &expected}) {
      for (auto it = state->begin(); it != state->end();) {
        it = it->first.rfind("download/", 0) == 0 ? state->erase(it) : std::next(it);
      }
    }
    EXPECT_EQ(after, expected);
    EXPECT_FALSE(Exists(install("download"))) << "the refused package is removed";
    fs::remove(install("logs/sub"));
    if (!Exists(install("libquorlin.so"))) WriteFile(install("libquorlin.so"), "old library");
  }
}

// A step that fails half-way through the replacement (here a staged file that went
// missing) puts every file already replaced back from the backup.
TEST_F(InstallTest, AFailureHalfWayIsRolledBack) {
  std::vector<PlanEntry> plan;
  std::string error;
  ASSERT_TRUE(MakeInstallPlan(layout_, plan, error)) << error;
  plan.insert(plan.end() - 1, {PlanEntry::Kind::kReplace, "gone.txt", "changelog.txt"});
  const auto before = Snapshot(root_.path());
  EXPECT_FALSE(RunInstall(layout_, kStamp, plan, error));
  EXPECT_NE(error.find("changelog.txt"), std::string::npos) << error;
  auto after = Snapshot(root_.path());
  auto expected = before;
  for (auto* state : {&after, &expected}) {
    for (auto it = state->begin(); it != state->end();) {
      it = it->first.rfind("download/", 0) == 0 ? state->erase(it) : std::next(it);
    }
  }
  EXPECT_EQ(after, expected) << "the attempt's backup folder goes with the rollback";
  EXPECT_FALSE(Exists(install("download")));
}

// The health check after the relaunch: a new client that passes its check but ends
// before its first window (as one that crashes at its start would) is undone; the old
// client comes back and is started. One that comes up keeps the update.
TEST_F(InstallTest, ANewClientThatDoesNotComeUpIsUndoneAndTheOldOneStarted) {
  WriteFile(install("kelvora"), kOldClient, 0755);
  fs::copy_file(NOVASEL_FAILING_START, layout_.stagingDir() + "kelvora", fs::copy_options::overwrite_existing);
  const auto before = Snapshot(root_.path());
  EXPECT_EQ(ExcuteUpdateCmd(layout_, std::chrono::seconds(60)), UpdateOutcome::kInstallFailed);
  ASSERT_TRUE(test_support::WaitUntil([&] { return ReadFile(install("client_ran.txt")) == "old\n"; }));
  auto after = Snapshot(root_.path());
  after.erase("client_ran.txt");
  auto expected = before;
  for (auto* state : {&after, &expected}) {
    for (auto it = state->begin(); it != state->end();) {
      it = it->first.rfind("download/", 0) == 0 ? state->erase(it) : std::next(it);
    }
  }
  EXPECT_EQ(after, expected) << "the old installation, without the attempt's backup";
  EXPECT_FALSE(Exists(install("download")));

  Stage();  // the fake client answers for its login window
  EXPECT_EQ(ExcuteUpdateCmd(layout_, std::chrono::seconds(60)), UpdateOutcome::kInstalled);
  EXPECT_EQ(ReadFile(install("kelvora")), ReadFile(NOVASEL_FAKE_CLIENT));
  EXPECT_FALSE(Exists(install("download"))) << "the update is confirmed";
}

// A new client is kept only once its page answered, it stayed up a while after that and
// then said so itself, or its user ended it normally meanwhile; one that dies in its
// first seconds after its page answered, or stops answering (stopped before or after its
// page answered), is undone, ended, and the old client started.
TEST_F(InstallTest, ANewClientIsKeptOnlyOnItsOwnWordAfterItStayedUp) {
  using std::chrono::milliseconds;
  struct Row {
    const char* name;
    const char* newClient;
    bool staysRunning;    // it runs until it is ended (else the fake client ends after a second)
    const char* freeze;   // when it stops itself: "before" or "after" its page answered; or
                          // "silent": it never confirms
    milliseconds stayUp;  // how long the updater wants it up
    bool kept;
  };
  const Row rows[] = {
      {"it stays up and says so", NOVASEL_FAKE_CLIENT, true, nullptr, milliseconds(300), true},
      {"its user ends it normally before the time is over", NOVASEL_FAKE_CLIENT, false, nullptr, milliseconds(60000),
       true},
      {"it aborts after its page answered", NOVASEL_FAILING_AFTER_ANSWER, false, nullptr, milliseconds(60000), false},
      {"it stops answering after its page answered", NOVASEL_FAKE_CLIENT, true, "after", milliseconds(300), false},
      {"it runs on after its page answered but never says so", NOVASEL_FAKE_CLIENT, true, "silent", milliseconds(300),
       false},
      {"it stops answering before its page answered", NOVASEL_FAKE_CLIENT, true, "before", milliseconds(300), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_NO_FATAL_FAILURE(FreshInstallationWith(row.newClient));
    if (row.staysRunning) ::setenv("KELVORA_FAKE_CLIENT_STAY", "1", 1);
    if (row.freeze) ::setenv("KELVORA_FAKE_CLIENT_FREEZE", row.freeze, 1);
    Installer installer(layout_, kStamp);
    installer.stayUp = row.stayUp;
    installer.wordWait = milliseconds(1500);
    const UpdateOutcome outcome = installer.Update();
    ::unsetenv("KELVORA_FAKE_CLIENT_STAY");
    ::unsetenv("KELVORA_FAKE_CLIENT_FREEZE");

    EXPECT_EQ(PendingHealthCheck(layout_), HealthCheck::kNone);
    if (row.kept) {
      EXPECT_EQ(outcome, UpdateOutcome::kInstalled);
      EXPECT_EQ(ReadFile(install("kelvora")), ReadFile(row.newClient));
      EXPECT_TRUE(Exists(backup("kelvora")));
      if (row.staysRunning) {
        EXPECT_FALSE(FindClientProcesses(layout_).empty()) << "kept while it still runs";
      }
    } else {
      EXPECT_EQ(outcome, UpdateOutcome::kInstallFailed);
      EXPECT_EQ(ReadFile(install("kelvora")), kOldClient);
      EXPECT_FALSE(Exists(backup(""))) << "the undone update's backup goes";
      EXPECT_TRUE(test_support::WaitUntil([&] { return ReadFile(install("client_ran.txt")) == "old\n"; }))
          << "the old client is started";
      for (const pid_t pid : FindClientProcesses(layout_)) {
        platform::ProcessStat stat;
        EXPECT_FALSE(platform::ReadProcessStat(pid, &stat) && stat.state == 'T') << "no stopped client is left";
      }
    }
    StopAllClients(layout_, std::chrono::seconds(60));
  }
}

// Right before its backup an install ends every client of the installation, whoever
// started them (a client the user started since the consent, a second one), so none
// runs while its files are replaced; a client of another installation runs on.
TEST_F(InstallTest, AnInstallEndsEveryClientOfTheInstallationFirst) {
  WriteFile(install("kelvora"), ReadFile(NOVASEL_FAKE_CLIENT), 0755);
  TempDir other;
  WriteFile(other / "kelvora", ReadFile(NOVASEL_FAKE_CLIENT), 0755);
  // With an updater at work (its name held) their starts leave the staged package alone.
  TempDir runtime;
  const auto updaterName = platform::NamedMutex::TryAcquireIn(runtime.path(), kUpdaterMutexName);
  ASSERT_TRUE(updaterName);
  const std::vector<std::string> env = {"KELVORA_FAKE_CLIENT_STAY=1", "XDG_RUNTIME_DIR=" + runtime.path()};
  std::vector<std::future<int>> clients;
  for (const std::string& program : {install("kelvora"), install("kelvora"), other / "kelvora"}) {
    clients.push_back(std::async(std::launch::async, [program, env] {
      return novasel_test::RunProgramIn("", {program}, env);
    }));
  }
  ASSERT_TRUE(test_support::WaitUntil([&] { return FindClientProcesses(layout_).size() == 2; }));
  ASSERT_TRUE(test_support::WaitUntil([&] { return FindClientProcesses(InstallLayout(other.path())).size() == 1; }));

  Installer installer(layout_, kStamp);
  ASSERT_TRUE(installer.Install()) << installer.lastError();
  EXPECT_TRUE(FindClientProcesses(layout_).empty()) << "no client of the installation runs";
  EXPECT_TRUE(Exists(backup("kelvora")));
  EXPECT_EQ(FindClientProcesses(InstallLayout(other.path())).size(), 1u) << "another installation's client runs on";
  StopAllClients(InstallLayout(other.path()), std::chrono::seconds(60));
  for (auto& client : clients) client.wait();
}

// An installed update waits for its new client's first window. When the updater is
// killed before it has seen it, the next start finishes the check: the client's start
// (a user's) or the updater's, whichever comes first.
TEST_F(InstallTest, AnInterruptedHealthCheckIsFinishedAtTheNextStart) {
  struct Row {
    const char* name;
    const char* newClient;
    bool failedStartBefore;  // a start of the new client began and ended before its window
    const char* finisher;    // "client", "client twice" or "updater"
    bool kept;
  };
  const Row rows[] = {
      {"a working client, started by the user", NOVASEL_FAKE_CLIENT, false, "client", true},
      {"a working client, started by the updater", NOVASEL_FAKE_CLIENT, false, "updater", true},
      {"a failing client, started again by the user", NOVASEL_FAILING_START, true, "client", false},
      {"a failing client, started again by the updater", NOVASEL_FAILING_START, true, "updater", false},
      {"a failing client never started, started by the updater", NOVASEL_FAILING_START, false, "updater", false},
      // Its first start is the one that fails; the next one finds it out.
      {"a failing client never started, started by the user", NOVASEL_FAILING_START, false, "client twice", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_NO_FATAL_FAILURE(FreshInstallationWith(row.newClient));
    ASSERT_TRUE(Installer(layout_, kStamp).Install());
    ASSERT_EQ(PendingHealthCheck(layout_), HealthCheck::kWaiting) << "on the disk before the client starts";
    if (row.failedStartBefore) {
      novasel_test::StartClientAsUser(root_.path());
      ASSERT_EQ(PendingHealthCheck(layout_), HealthCheck::kStarted);
    }

    const std::string finisher = row.finisher;
    if (finisher == "updater") {
      FinishInterruptedHealthCheck(layout_, std::chrono::seconds(60));
    } else {
      for (int start = finisher == "client" ? 1 : 2; start > 0; --start) novasel_test::StartClientAsUser(root_.path());
    }
    EXPECT_EQ(PendingHealthCheck(layout_), HealthCheck::kNone);
    EXPECT_FALSE(Exists(install("download"))) << "nothing is left for a later start";
    if (row.kept) {
      EXPECT_EQ(ReadFile(install("kelvora")), ReadFile(row.newClient));
      EXPECT_EQ(ReadFile(install("libquorlin.so")), Library("new library"));
      EXPECT_TRUE(Exists(backup("kelvora")));
    } else {
      EXPECT_EQ(ReadFile(install("kelvora")), kOldClient);
      EXPECT_EQ(ReadFile(install("libquorlin.so")), "old library");
      EXPECT_EQ(ReadFile(install("Novasel")), "old updater");
      EXPECT_FALSE(Exists(install("Novasel.new")));
      EXPECT_FALSE(Exists(backup(""))) << "the undone update's backup goes";
      EXPECT_TRUE(test_support::WaitUntil([&] { return ReadFile(install("client_ran.txt")) == "old\n"; }))
          << "the old client is started";
    }
  }
}

// The real programs of this build as a package: their check mode loads what they load
// at a start. A package of them is installed; one whose client cannot load a library or
// whose browser module is damaged is refused before anything is replaced.
class RealPackageTest : public InstallTest {
 protected:
  // The built programs, copied once into the temporary folders' file system, so each
  // package gets hard links of them rather than copies of their megabytes.
  static const std::string& Built(const std::string& name) {
    static const TempDir folder;
    static std::map<std::string, std::string> copies;
    auto& path = copies[name];
    if (path.empty()) {
      path = folder / name;
      fs::create_directories(fs::path(path).parent_path());
      fs::copy_file(std::string(KELVORA_DIST_DIR) + "/" + name, path);
    }
    return path;
  }

  void StageBuilt() {
    for (const char* name : {"kelvora", "Novasel", "libquorlin.so", "libkelvora_browser.so", "cef/libkelvora-webext.so"}) {
      const std::string to = layout_.stagingDir() + name;
      fs::create_directories(fs::path(to).parent_path());
      fs::remove(to);
      fs::create_hard_link(Built(name), to);
    }
  }
};

TEST_F(RealPackageTest, ItsProgramsPassTheirCheckAndAreInstalled) {
  StageBuilt();
  Installer installer(layout_, kStamp);
  ASSERT_TRUE(installer.Install()) << installer.lastError();
  EXPECT_EQ(ReadFile(install("kelvora")), ReadFile(Built("kelvora")));
  EXPECT_EQ(ReadFile(install("Novasel.new")), ReadFile(Built("Novasel")));
  EXPECT_FALSE(Exists(layout_.checkDir()));
}

TEST_F(RealPackageTest, APackageWhoseClientCannotStartIsRefusedBeforeAnythingIsReplaced) {
  const std::string staging = layout_.stagingDir();
  struct Case {
    const char* name;
    std::function<void()> damage;
    const char* says;  // in the refusal
  };
  const std::string module = ReadFile(Built("libkelvora_browser.so"));
  // The staged files are links of the built ones: a damaged one is written anew.
  auto replace = [&](const std::string& name, const std::string& content) {
    fs::remove(staging + name);
    WriteFile(staging + name, content, 0755);
  };
  const Case cases[] = {
      {"a messaging library without the client's functions",
       [&] { replace("libquorlin.so", ReadFile(NOVASEL_TEST_LIBRARY)); }, "exited with code 127"},
      {"no browser module anywhere", [&] { fs::remove(staging + "libkelvora_browser.so"); }, "exited with code 1"},
      {"a browser module without its factory",
       [&] { replace("libkelvora_browser.so", ReadFile(NOVASEL_TEST_LIBRARY)); }, "exited with code 1"},
      {"a browser module cut short", [&] { replace("libkelvora_browser.so", module.substr(0, 1 << 20)); },
       "libkelvora_browser.so cannot be loaded"},
      {"a browser module with zeros where its code was",
       [&] {
         std::string damaged = module;
         damaged.replace(64 << 10, 1 << 20, 1 << 20, '\0');
         replace("libkelvora_browser.so", damaged);
       },
       "does not start"},
      {"an engine extension cut short",
       [&] { replace("cef/libkelvora-webext.so", ReadFile(Built("cef/libkelvora-webext.so")).substr(0, 4096)); },
       "cef/libkelvora-webext.so cannot be loaded"},
      // Whole and of this system: only loading it shows that a library it needs is absent.
      {"an engine extension that needs a library the system lacks",
       [&] { replace("cef/libkelvora-webext.so", ReadFile(NOVASEL_EXTENSION_NEEDING_ABSENT)); },
       "(cef/libkelvora-webext.so cannot be loaded: libnovasel_absent_dependency.so"},
      {"a further shared object beside the programs that needs it",
       [&] { replace("libkelvora-extra.so", ReadFile(NOVASEL_EXTENSION_NEEDING_ABSENT)); },
       "(libkelvora-extra.so cannot be loaded: libnovasel_absent_dependency.so"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(layout_.downloadDir());
    Stage();
    StageBuilt();
    c.damage();
    const auto before = WithoutDownloads(BriefSnapshot(root_.path()));
    Installer installer(layout_, kStamp);
    EXPECT_FALSE(installer.Install());
    EXPECT_TRUE(installer.refused());
    EXPECT_NE(installer.lastError().find(c.says), std::string::npos) << installer.lastError();
    EXPECT_EQ(BriefSnapshot(root_.path()), before) << "nothing of the installation is touched";
    EXPECT_FALSE(Exists(install("download"))) << "the refused package is removed";
  }
}

// The real client of a package of this build against an installation of this build, on an
// X server of the test's own, with the user's server a closed loopback port (no test
// reaches out of the machine).
class RealClientTest : public RealPackageTest {
 protected:
  void SetUp() override {
    RealPackageTest::SetUp();
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    display_ = std::make_unique<test_support::PrivateDisplay>();
    ASSERT_TRUE(display_->ok()) << "Xvfb did not start";
    // The client's windows, its single instance and the updater's name live here.
    const char* previous = std::getenv("XDG_RUNTIME_DIR");
    previousRuntime_ = previous ? std::optional<std::string>(previous) : std::nullopt;
    ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    runtimeSet_ = true;
  }
  void TearDown() override {
    if (!runtimeSet_) return;
    if (previousRuntime_) {
      ::setenv("XDG_RUNTIME_DIR", previousRuntime_->c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
    display_.reset();
  }

  // The installation anew, this build's, with the package staged (`file` of it replaced
  // by `replacement` when given).
  void StageOverBuiltInstallation(const std::string& file = "", const std::string& replacement = "") {
    for (const auto& entry : fs::directory_iterator(root_.path())) fs::remove_all(entry.path());
    fs::copy(KELVORA_DIST_DIR, root_.path(), fs::copy_options::recursive);
    WriteFile(install("config.ini"), "[Server]\nProtocol=http\nBaseApiUri=127.0.0.1:9/web.api\n");
    WriteFile(layout_.packageFile(), "zip bytes");
    StageBuilt();
    if (file.empty()) return;
    fs::remove(layout_.stagingDir() + file);
    fs::copy_file(replacement, layout_.stagingDir() + file);
  }

  // Every process that runs a program of the test's folder, as "pid state parent program",
  // for a failure to show what ran (a program replaced under its process reads "(deleted)").
  std::string ProcessesOfTheFolder() {
    std::string found;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const pid_t pid = static_cast<pid_t>(std::atol(name.c_str()));
      const std::optional<std::string> program = platform::ProcessExecutablePath(pid);
      platform::ProcessStat stat;
      if (!program || program->rfind(root_.path(), 0) != 0 || !platform::ReadProcessStat(pid, &stat)) continue;
      found += name + " " + stat.state + " " + std::to_string(stat.parent) + " " + *program + "\n";
    }
    return found.empty() ? "none\n" : found;
  }

  // After an undone update: a client of the installation runs and shows its login window.
  // A failure names what ran and what the clients logged.
  void ExpectOldClientShowsItsLoginWindow() {
    std::optional<pid_t> old;
    EXPECT_TRUE(test_support::WaitUntil([&] { return (old = FindProcessByName(layout_)) && ShowsLoginWindow(*old); }))
        << "the old client is started and shows its login window; processes of the installation:\n"
        << ProcessesOfTheFolder() << "what the clients logged:\n" << ClientLog();
  }

  // The client's visible login window, by its process.
  static bool ShowsLoginWindow(pid_t pid) {
    return test_support::RunXdotool("search --onlyvisible --pid " + std::to_string(pid) +
                                    " --class ^LoginForm$ >/dev/null");
  }

  // What the clients of the installation logged (they run in it).
  std::string ClientLog() {
    std::string log;
    if (Exists(install("logs"))) {
      for (const auto& entry : fs::directory_iterator(install("logs"))) log += ReadFile(entry.path());
    }
    return log;
  }

  std::unique_ptr<test_support::PrivateDisplay> display_;
  TempDir runtime_;
  std::optional<std::string> previousRuntime_;
  bool runtimeSet_ = false;
};

// Packages whose client loads and passes its check mode but cannot show a page: its
// browser module makes no browser side (the engine never starts), or its web extension
// loads but ends every web process that starts it (the engine starts, no page ever shows).
// The new client never passes the health check, and the update is undone with the old
// client started, which shows its login window: whether an updater at work watches it (the
// new client ends, the updater undoes) or none does (the new client undoes the update
// itself and becomes the old one).
class EngineFailureTest : public RealClientTest {};
KELVORA_TEST_TIER(EngineFailureTest, kEndToEnd);

TEST_F(EngineFailureTest, AClientThatShowsNoPageIsUndoneAndTheOldOneShowsItsLoginWindow) {
  struct Package {
    const char* name;
    const char* file;         // in the package, in place of the built one
    const char* replacement;  // what it is
    const char* why;          // in the new client's log
  };
  const Package packages[] = {
      {"a browser module whose engine never starts", "libkelvora_browser.so", NOVASEL_NULL_BROWSER_MODULE,
       "its browser component cannot start"},
      {"an engine extension that ends every web process", "cef/libkelvora-webext.so", NOVASEL_EXTENSION_ABORTING,
       "no page shows: its web process crashed"},
  };
  for (const Package& package : packages) {
    for (const bool updaterAtWork : {true, false}) {
      SCOPED_TRACE(std::string(package.name) + (updaterAtWork ? ", an updater at work watches the new client"
                                                              : ", no updater watches it"));
      StageOverBuiltInstallation(package.file, package.replacement);
      if (updaterAtWork) {
        EXPECT_EQ(novasel_test::RunProgramIn(root_.path(),
                                             {NOVASEL_INSTALL_HELPER, "updater", root_.path(), kStamp, "120000"}),
                  1)
            << "the update is not kept";
      } else {
        // The clients it starts write their logs into the installation, as the updater's do.
        const fs::path folder = fs::current_path();
        fs::current_path(root_.path());
        Installer installer(layout_, kStamp);
        installer.clientStartWait = std::chrono::seconds(120);
        EXPECT_EQ(installer.Update(), UpdateOutcome::kInstallFailed);
        fs::current_path(folder);
      }
      ExpectOldClientShowsItsLoginWindow();
      EXPECT_TRUE(StopRunningClient(layout_, std::chrono::seconds(60)));
      EXPECT_EQ(ReadFile(install(package.file)), ReadFile(Built(package.file)));
      EXPECT_FALSE(Exists(install("download"))) << "nothing of the update waits";
      EXPECT_FALSE(Exists(backup(""))) << "the undone update's backup goes";
      EXPECT_NE(ClientLog().find(std::string("fails its health check (") + package.why), std::string::npos)
          << "the new client says why";
    }
  }
}

// The health check needs no window: a user who closes the login window of the new client
// at once (with the window's ×, before the check has its verdict) ends a client that has
// passed it, and the update is kept.
class HealthCheckTest : public RealClientTest {};
KELVORA_TEST_TIER(HealthCheckTest, kEndToEnd);

TEST_F(HealthCheckTest, ALoginWindowClosedAtOnceEndsAClientThatPassedIt) {
  StageOverBuiltInstallation();
  ASSERT_TRUE(Installer(layout_, kStamp).Install());
  ASSERT_NE(PendingHealthCheck(layout_), HealthCheck::kNone);
  std::future<int> client = std::async(std::launch::async, [&] {
    return novasel_test::RunProgramIn(root_.path(), {install("kelvora")});
  });
  const bool closed = test_support::WaitUntil([&] {
    const std::optional<pid_t> pid = FindProcessByName(layout_);
    // The close button at the login window's top right.
    return pid && test_support::RunXdotool("search --onlyvisible --pid " + std::to_string(*pid) +
                                           " --class ^LoginForm$ mousemove --window %1 382 15 click 1");
  });
  const bool ended = test_support::WaitUntil(
      [&] { return client.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  if (!ended) StopRunningClient(layout_, std::chrono::seconds(60));
  const int status = client.get();
  ASSERT_TRUE(closed) << "the login window shows and is closed";
  ASSERT_TRUE(ended) << "the client ends";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(PendingHealthCheck(layout_), HealthCheck::kNone) << "the check is passed";
  EXPECT_TRUE(Exists(backup("kelvora"))) << "the update is kept, with its backup";
  EXPECT_NE(ClientLog().find("the update's health check is passed"), std::string::npos);
}

// Packages whose browser module passes the check mode but makes a client that loads it
// abort 2 s or 8 s later, after its page answered (or, on a slow machine, before): the
// updater at work, with the stay-up time it ships with, undoes the update and the old
// client shows its login window.
TEST_F(EngineFailureTest, AClientThatAbortsInItsFirstSecondsIsUndoneAndTheOldOneShowsItsLoginWindow) {
  const struct {
    const char* name;
    const char* module;
  } packages[] = {
      {"a browser module that aborts 2 s after it is loaded", NOVASEL_BROWSER_MODULE_ABORTING_2S},
      {"a browser module that aborts 8 s after it is loaded", NOVASEL_BROWSER_MODULE_ABORTING_8S},
  };
  for (const auto& package : packages) {
    SCOPED_TRACE(package.name);
    StageOverBuiltInstallation("libkelvora_browser.so", package.module);
    EXPECT_EQ(novasel_test::RunProgramIn(root_.path(), {NOVASEL_INSTALL_HELPER, "updater", root_.path(), kStamp,
                                                        std::to_string(kNewClientAnswerWait.count())}),
              1)
        << "the update is not kept";
    ExpectOldClientShowsItsLoginWindow();
    EXPECT_TRUE(StopRunningClient(layout_, std::chrono::seconds(60)));
    EXPECT_EQ(ReadFile(install("libkelvora_browser.so")), ReadFile(Built("libkelvora_browser.so")));
    EXPECT_FALSE(Exists(install("download"))) << "nothing of the update waits";
    EXPECT_FALSE(Exists(backup(""))) << "the undone update's backup goes";
    const std::string log = ClientLog();
    EXPECT_TRUE(log.find("ms after its page answered") != std::string::npos ||
                log.find("ended before it passed its health check") != std::string::npos)
        << "the updater says that the new client ended";
  }
}

// The start that an update's health check judges is the updated client's own: even when
// the pid file names another running client, it does not hand its start over (which
// would end it before its check) but passes the check.
TEST_F(HealthCheckTest, TheJudgedStartIsNotHandedOverToAnotherInstance) {
  StageOverBuiltInstallation();
  ASSERT_TRUE(Installer(layout_, kStamp).Install());
  // A running program of the client's name, which the pid file names.
  TempDir elsewhere;
  const std::string other = fs::canonical(elsewhere.path()).string() + "/kelvora";
  WriteFile(other, ReadFile("/bin/sleep"), 0755);
  struct Child {
    pid_t pid;
    ~Child() {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } running{::fork()};
  if (running.pid == 0) {
    ::execl(other.c_str(), other.c_str(), "600", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_TRUE(test_support::WaitUntil([&] { return platform::ProcessExecutablePath(running.pid) == other; }));
  WriteFile(install("kelvora.pid"), std::to_string(running.pid) + "\n");

  std::future<int> client = std::async(std::launch::async, [&] {
    return novasel_test::RunProgramIn(root_.path(), {install("kelvora")});
  });
  EXPECT_TRUE(test_support::WaitUntil([&] { return PendingHealthCheck(layout_) == HealthCheck::kNone; }))
      << "the check is passed";
  EXPECT_TRUE(Exists(backup("kelvora"))) << "the update is kept, with its backup";
  EXPECT_NE(ClientLog().find("which its health check judges, and goes on"), std::string::npos);
  EXPECT_TRUE(StopRunningClient(layout_, std::chrono::seconds(60)));
  client.wait();
}

TEST_F(InstallTest, RelaunchOfAMissingClientFails) {
  fs::remove(install("kelvora"));
  EXPECT_FALSE(Installer(layout_, kStamp).LaunchClient());
}

TEST(ProgramCheck, ASharedObjectMustBeWholeAndForThisSystem) {
  TempDir dir;
  const std::string library = ReadFile(NOVASEL_TEST_LIBRARY);
  std::string otherMachine = library;
  otherMachine[18] = static_cast<char>(183);  // e_machine: AArch64
  std::string relocatable = library;
  relocatable[16] = 1;  // e_type: ET_REL, an object file
  fs::create_symlink(NOVASEL_TEST_LIBRARY, dir / "link.so");
  struct Row {
    const char* name;
    std::string content;
    bool whole;
  };
  const Row rows[] = {
      {"a library of this system", library, true},
      {"text", "library of 1.4.8.0", false},
      {"an empty file", "", false},
      {"its first 4 KiB", library.substr(0, 4096), false},
      {"all but its last byte", library.substr(0, library.size() - 1), false},
      {"a library for another machine", otherMachine, false},
      {"an object file", relocatable, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WriteFile(dir / "lib.so", row.content);
    std::string why;
    EXPECT_EQ(CheckSharedObject(dir / "lib.so", why), row.whole) << why;
    EXPECT_EQ(why.empty(), row.whole);
  }
  std::string why;
  EXPECT_FALSE(CheckSharedObject(dir / "link.so", why)) << "a link is never followed";
  EXPECT_FALSE(CheckSharedObject(dir / "none.so", why)) << "a file that is not there";
}

TEST(ShouldBackup, KeepsDownloadLogBackupAndCacheFolders) {
  for (const char* kept : {"download", "logs", "dialogs", "kelvora20240305", "cef_temp"}) {
    EXPECT_FALSE(ShouldBackup(kept)) << kept;
  }
  for (const char* moved : {"resources", "lib", "Download", "cef"}) {
    EXPECT_TRUE(ShouldBackup(moved)) << moved;
  }
}

}  // namespace
}  // namespace novasel
