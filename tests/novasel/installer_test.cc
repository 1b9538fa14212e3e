#include "novasel/modules/logic/installer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <functional>
#include <map>
#include <string>

#include "test_support.h"

namespace novasel {
namespace {

namespace fs = std::filesystem;
using novasel_test::Exists;
using novasel_test::ListTree;
using novasel_test::ReadFile;
using novasel_test::TempDir;
using novasel_test::WriteFile;

constexpr char kStamp[] = "20240305";

// Every path below a folder with its content (folders and links by kind), for
// before/after comparisons.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> state;
  for (const std::string& rel : ListTree(root)) {
    const std::string path = root + "/" + rel;
    if (fs::is_symlink(path)) {
      state[rel] = "link:" + fs::read_symlink(path).string();
    } else if (rel.back() == '/') {
      state[rel] = "folder";
    } else {
      state[rel] = ReadFile(path);
    }
  }
  return state;
}

class InstallTest : public ::testing::Test {
 public:
  void SetUp() override {
    // The current installation.
    WriteFile(install("kelvora"), "old client", 0755);
    WriteFile(install("Novasel"), "old updater", 0755);
    WriteFile(install("uninst"), "old uninstaller", 0755);
    WriteFile(install("libquorlin.so"), "old library");
    WriteFile(install("changelog.txt"), "a file named like a log folder moves");
    WriteFile(install("resources/skin.xml"), "old skin");
    WriteFile(install("resources/dialogs/box.xml"), "dialogs stays: its name holds log");
    WriteFile(install("logs/log.log"), "log lines");
    WriteFile(install("cef_temp/cache"), "engine cache");
    WriteFile(install("kelvora20200101/kelvora"), "an earlier backup");
    WriteFile(install(".hidden"), "dot names stay");
    WriteFile(outside_ / "target.txt", "outside the installation");
    fs::create_directory_symlink(outside_.path(), install("shortcut"));
    // The downloaded and extracted package.
    WriteFile(layout_.packageFile(), "zip bytes");
    fs::create_directories(layout_.stagingDir());
    fs::copy_file(NOVASEL_FAKE_CLIENT, layout_.stagingDir() + "kelvora");
    WriteFile(layout_.stagingDir() + "Novasel", "new updater", 0755);
    WriteFile(layout_.stagingDir() + "libquorlin.so", "new library");
    WriteFile(layout_.stagingDir() + "resources/skin.xml", "new skin");
    WriteFile(layout_.stagingDir() + "resources/lang/zh_CN/gdstrings.ini", "new strings");
  }

  std::string install(const std::string& name) { return root_ / name; }
  std::string backup(const std::string& name) { return layout_.backupDir(kStamp) + name; }

  TempDir root_;
  TempDir outside_;
  InstallLayout layout_{root_.path()};
};

TEST_F(InstallTest, BacksUpReplacesHandsOffAndRelaunches) {
  // A backup made earlier the same day is reused and overwritten.
  WriteFile(backup("kelvora"), "same-day earlier backup");
  Installer installer(layout_, kStamp);
  ASSERT_TRUE(installer.Install());

  // The backup holds the old installation, the updater as a copy, links as links.
  EXPECT_EQ(ReadFile(backup("kelvora")), "old client");
  EXPECT_EQ(ReadFile(backup("Novasel")), "old updater");
  EXPECT_EQ(ReadFile(backup("uninst")), "old uninstaller");
  EXPECT_EQ(ReadFile(backup("libquorlin.so")), "old library");
  EXPECT_EQ(ReadFile(backup("resources/skin.xml")), "old skin");
  EXPECT_TRUE(Exists(backup("changelog.txt")));
  EXPECT_EQ(fs::read_symlink(backup("shortcut")), fs::path(outside_.path()));
  EXPECT_EQ(ListTree(outside_.path()), std::vector<std::string>{"target.txt"});
  for (const char* kept : {"logs", "cef_temp", "download", "kelvora20200101", "dialogs", ".hidden"}) {
    EXPECT_FALSE(Exists(backup(kept))) << kept;
    EXPECT_FALSE(Exists(backup(std::string("resources/") + kept))) << kept;
  }

  // The installation: new files, kept folders untouched, the hand-off copy.
  EXPECT_EQ(ReadFile(install("Novasel")), "old updater");
  EXPECT_EQ(ReadFile(install("Novasel.new")), "new updater");
  EXPECT_EQ(ReadFile(install("uninst")), "old uninstaller");
  EXPECT_EQ(ReadFile(install("libquorlin.so")), "new library");
  EXPECT_EQ(ReadFile(install("resources/skin.xml")), "new skin");
  EXPECT_EQ(ReadFile(install("resources/lang/zh_CN/gdstrings.ini")), "new strings");
  EXPECT_EQ(ReadFile(install("resources/dialogs/box.xml")), "dialogs stays: its name holds log");
  EXPECT_EQ(ReadFile(install("logs/log.log")), "log lines");
  EXPECT_EQ(ReadFile(install("cef_temp/cache")), "engine cache");
  EXPECT_EQ(ReadFile(install("kelvora20200101/kelvora")), "an earlier backup");
  EXPECT_EQ(ReadFile(install(".hidden")), "dot names stay");
  EXPECT_FALSE(Exists(install("changelog.txt")));
  EXPECT_FALSE(Exists(install("shortcut")));
  EXPECT_FALSE(Exists(layout_.packageFile()));
  EXPECT_FALSE(Exists(backup(".pending")));
  EXPECT_EQ(ListTree(layout_.stagingDir()), std::vector<std::string>{"Novasel"});

  // The relaunched client is the new one.
  ASSERT_TRUE(installer.LaunchClient());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (ReadFile(install("client_ran.txt")) != "ran\n" &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(ReadFile(install("client_ran.txt")), "ran\n");
}

TEST_F(InstallTest, APackageThatBringsAnUninstallerReplacesTheRestoredOne) {
  WriteFile(layout_.stagingDir() + "uninst", "new uninstaller");
  fs::remove(layout_.stagingDir() + "Novasel");
  WriteFile(install("Novasel.new"), "an earlier hand-off");
  ASSERT_TRUE(Installer(layout_, kStamp).Install());
  EXPECT_EQ(ReadFile(install("uninst")), "new uninstaller");
  EXPECT_FALSE(Exists(install("Novasel.new"))) << "no new copy in the package, none left";
  EXPECT_EQ(ReadFile(backup("Novasel.new")), "an earlier hand-off");
}

TEST_F(InstallTest, FailuresLeaveTheInstallationAsItWas) {
  const std::string staging = layout_.stagingDir();
  struct Case {
    const char* name;
    std::function<void()> stage;
  };
  const Case cases[] = {
      {"backup folder blocked by a file",
       [&] { WriteFile(install(std::string("kelvora") + kStamp), "a file"); }},
      {"backup half-way: a folder where a file must go",
       [&] { fs::create_directories(backup("libquorlin.so")); }},
      {"replacement half-way: a file where a kept folder is",
       [&] { WriteFile(staging + "logs", "not a folder"); }},
      {"replacement half-way: a file where the package needs a folder",
       [&] {
         WriteFile(install("logs/sub"), "a file in a kept folder");
         WriteFile(staging + "logs/sub/new.txt", "needs logs/sub as a folder");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.stage();
    const auto before = Snapshot(root_.path());
    EXPECT_FALSE(Installer(layout_, kStamp).Install());
    EXPECT_EQ(Snapshot(root_.path()), before);
    // Undo this row's staging for the next one.
    fs::remove_all(install(std::string("kelvora") + kStamp));
    fs::remove_all(staging + "logs");
    fs::remove(install("logs/sub"));
  }
}

TEST_F(InstallTest, RelaunchOfAMissingClientFails) {
  fs::remove(install("kelvora"));
  EXPECT_FALSE(Installer(layout_, kStamp).LaunchClient());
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
