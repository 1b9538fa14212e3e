// A disk that fills up: the installation on a small tmpfs of its own (mounting one
// needs root; elsewhere the test is skipped with a message). Each way the disk can run
// out (download, extraction, backup) fails cleanly: the installation is unchanged, and
// nothing written for the update stays, so the space is free again afterwards.
#include <gtest/gtest.h>

#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "novasel/modules/install/install_transaction.h"
#include "novasel/modules/logic/inet_file.h"
#include "novasel/modules/logic/installer.h"
#include "novasel/modules/logic/package_unzipper.h"
#include "test_support.h"
#include "zip_builder.h"

namespace novasel {
namespace {

namespace fs = std::filesystem;
using novasel_test::ListTree;
using novasel_test::ReadFile;
using novasel_test::RunProgram;
using novasel_test::TempDir;
using novasel_test::WriteFile;

std::string RandomBytes(size_t size) {
  std::mt19937 random(11);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

uint64_t UsedBytes(const std::string& folder) {
  struct statvfs info {};
  ::statvfs(folder.c_str(), &info);
  return static_cast<uint64_t>(info.f_blocks - info.f_bfree) * info.f_frsize;
}

class DiskFullTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting the small tmpfs of this test needs root";
    if (RunProgram({"mount", "-t", "tmpfs", "-o", "size=8m", "tmpfs", disk_.path()}) != 0) {
      GTEST_SKIP() << "a tmpfs cannot be mounted here";
    }
    mounted_ = true;
    WriteFile(install("kelvora"), "old client", 0755);
    WriteFile(install("libquorlin.so"), "old library");
    WriteFile(install("config.ini"), "[setting]\nserver=our.own.server\n");
    WriteFile(install("resources/skin.xml"), "old skin");
    WriteFile(install("cef/ext.so"), "engine extension");
    // A large file of the user's own: its backup copy cannot fit beside it.
    WriteFile(install("notes-of-the-user.bin"), RandomBytes(5 << 20));
    installation_ = ListTree(root());
  }
  void TearDown() override {
    if (mounted_) RunProgram({"umount", "-l", disk_.path()});
  }

  std::string root() { return disk_.path() + "/inst"; }
  std::string install(const std::string& name) { return root() + "/" + name; }
  InstallLayout layout() { return InstallLayout(root()); }

  // The installation as it was, nothing of the update left, the space given back.
  void ExpectCleanFailure(uint64_t usedBefore) {
    auto now = ListTree(root());
    now.erase(std::remove(now.begin(), now.end(), ".novasel-install.lock"), now.end());
    EXPECT_EQ(now, installation_);
    EXPECT_EQ(ReadFile(install("libquorlin.so")), "old library");
    // tmpfs gives freed pages back at once; a few pages of folder entries may remain.
    EXPECT_LE(UsedBytes(root()), usedBefore + 64 * 1024);
  }

  TempDir disk_;
  bool mounted_ = false;
  std::vector<std::string> installation_;
};

TEST_F(DiskFullTest, EveryWayTheDiskRunsOutLeavesNothingBehind) {
  TempDir served;
  TempDir certs;
  novasel_test::TestCa ca(certs.path());
  WriteFile(served / "big.zip", RandomBytes(12 << 20));  // more than the disk holds
  novasel_test::PackageServer server(served.path(), ca);
  ASSERT_TRUE(server.running());

  struct Row {
    const char* name;
    std::function<bool()> run;  // true when the step wrongly succeeded
  };
  const std::string zip = layout().packageFile();
  const std::vector<Row> rows = {
      {"download without a length, no margin: it stops where the disk ends",
       [&] {
         CInetFile download;
         download.m_strUrl = server.http("/big.zip?nolength=1");
         download.m_strPath = layout().downloadDir().substr(0, layout().downloadDir().size() - 1);
         download.m_strFileName = "/kelvora.zip";
         download.m_diskMargin = 0;
         download.Start();
         download.Wait();
         const bool wrong = download.m_nResult != kDownloadLocalFile;
         ClearDownloads(layout());
         return wrong;
       }},
      {"extraction of many small files that fill the disk block by block",
       [&] {
         std::vector<novasel_test::ZipEntry> entries;
         for (int i = 0; i < 3000; ++i) entries.push_back({"resources/f" + std::to_string(i), "x"});
         fs::create_directories(layout().downloadDir());
         novasel_test::BuildZip(zip, entries);
         PackageUnzipper unzipper;
         unzipper.diskMargin = 0;
         const bool wrong = unzipper.ExtractZipToFolder(nullptr, zip, layout().stagingDir());
         EXPECT_FALSE(novasel_test::Exists(layout().stagingDir())) << unzipper.lastError();
         ClearDownloads(layout());
         return wrong;
       }},
      {"extraction larger than the disk, refused before writing",
       [&] {
         fs::create_directories(layout().downloadDir());
         novasel_test::BuildZip(zip, {{"kelvora", std::string(20 << 20, 'k')}});
         PackageUnzipper unzipper;
         unzipper.diskMargin = 0;
         const bool wrong = unzipper.ExtractZipToFolder(nullptr, zip, layout().stagingDir());
         ClearDownloads(layout());
         return wrong;
       }},
      {"backup of files the package keeps in place, with no room for their copy",
       [&] {
         WriteFile(install("download/unpacked/kelvora"), ReadFile(NOVASEL_FAKE_CLIENT), 0755);
         Installer installer(layout(), "20240101");
         installer.diskMargin = 0;
         const bool wrong = installer.Install();
         EXPECT_NE(installer.lastError().find("disk space"), std::string::npos) << installer.lastError();
         return wrong;
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const uint64_t used = UsedBytes(root());
    EXPECT_FALSE(row.run());
    ExpectCleanFailure(used);
  }
}

}  // namespace
}  // namespace novasel
