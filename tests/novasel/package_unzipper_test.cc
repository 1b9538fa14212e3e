/*
 * Tests PackageUnzipper::ExtractZipToFolder by building archives with BuildZip in a TempDir,
 * extracting them into a staging folder below it, and checking the resulting tree, file modes,
 * modification times and progress calls. The fixture's Extract passes a fresh unzipper the current
 * interval_ and a callback that records progress, so tests set interval_ or build the archive
 * before calling it. Failure cases check both the false result and that nothing stays behind,
 * inside or outside the temporary folder.
 */
#include "novasel/modules/logic/package_unzipper.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <utility>
#include <vector>

#include "test_support.h"
#include "zip_builder.h"

namespace novasel {
namespace {

using novasel_test::BuildZip;
using novasel_test::Exists;
using novasel_test::ListTree;
using novasel_test::ReadFile;
using novasel_test::TempDir;
using novasel_test::WriteFile;
using novasel_test::ZipEntry;

// Reads the path itself, not a link's target, and keeps the setuid, setgid and sticky bits; if
// lstat fails, info stays zeroed and the result is 0.
unsigned Mode(const std::string& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_mode & 07777;
}

// Uses lstat like Mode; a missing path gives 0.
time_t ModifiedAt(const std::string& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_mtime;
}

// Zip entries keep local time to two seconds.
constexpr time_t kReleaseTime = 1709634030;  // 2024-03-05, an even second
// A time different from kReleaseTime, so the test can tell that each entry keeps its own time
// rather than sharing one value.
constexpr time_t kOlderTime = 1262304000;    // 2010-01-01

// Each test gets its own TempDir with the package at its top as kelvora.zip and the staging folder
// at download/unpacked, so ListTree(dir_.path()) after a failure shows exactly what the unzipper
// left.
class UnzipTest : public ::testing::Test {
 protected:
  std::string zip() { return dir_ / "kelvora.zip"; }
  std::string stage() { return dir_ / "download/unpacked"; }

  // A new unzipper is built on every call, so settings changed on another unzipper do not carry
  // over; a null calls pointer drops the progress reports.
  bool Extract(std::vector<std::pair<int, int>>* calls = nullptr) {
    PackageUnzipper unzipper;
    unzipper.progressInterval = interval_;
    return unzipper.ExtractZipToFolder(
        [calls](int index, int count) {
          if (calls) calls->emplace_back(index, count);
        },
        zip(), stage());
  }

  TempDir dir_;
  std::chrono::milliseconds interval_{100};
};

TEST_F(UnzipTest, ExtractsAPackageIntoAFreshStagingFolder) {
  // Entries cover an executable with a set time, an explicit directory entry, backslash
  // separators, a 0640 file, a setuid file, and a "./" prefix on a stored entry (fifth field 0, as
  // in the damaged-archive test) with the older time.
  ASSERT_TRUE(BuildZip(zip(), {
                                  {"kelvora", "client", 0100755, nullptr, -1, kReleaseTime},
                                  {"resources/", "", 040755},
                                  {"resources\\themes\\skin.xml", "<skin/>"},
                                  {"lib/libquorlin.so", "lib", 0100640},
                                  {"tools/setuid", "x", 0104755},
                                  {"./notes.txt", "notes", 0100644, nullptr, 0, kOlderTime},
                              }));
  // The stale file must not appear in the listing below, so anything already in the staging folder
  // is gone after extraction.
  WriteFile(stage() + "/stale.txt", "from an earlier run");
  std::vector<std::pair<int, int>> calls;
  ASSERT_TRUE(Extract(&calls));
  // Folders come both from explicit entries (resources/) and from file paths (lib/, tools/,
  // resources/themes/); backslashes become separators and the "./" prefix is dropped.
  EXPECT_EQ(ListTree(stage()),
            (std::vector<std::string>{"kelvora", "lib/", "lib/libquorlin.so", "notes.txt",
                                      "resources/", "resources/themes/",
                                      "resources/themes/skin.xml", "tools/", "tools/setuid"}));
  EXPECT_EQ(ReadFile(stage() + "/resources/themes/skin.xml"), "<skin/>");
  EXPECT_EQ(Mode(stage() + "/kelvora"), 0755u);
  // The 0640 entry comes out 0644, so modes are reduced to executable or not rather than copied.
  EXPECT_EQ(Mode(stage() + "/lib/libquorlin.so"), 0644u);
  EXPECT_EQ(Mode(stage() + "/tools/setuid"), 0755u) << "only the executable bit is kept";
  // Files carry the entries' times, deflated or stored.
  EXPECT_EQ(ModifiedAt(stage() + "/kelvora"), kReleaseTime);
  EXPECT_EQ(ModifiedAt(stage() + "/notes.txt"), kOlderTime);
  // A quick extraction reports once, at the end.
  EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{6, 6}}));
}

TEST_F(UnzipTest, ProgressCountsEntriesFromZeroAndEndsWithTheCount) {
  ASSERT_TRUE(BuildZip(zip(), {{"a", "1"}, {"b", "2"}, {"c", "3"}}));
  // With a negative interval any elapsed time exceeds it, so a report comes before each entry with
  // its zero-based index and a final one with the count: three entries give four calls.
  interval_ = std::chrono::milliseconds(-1);  // every entry is past the interval
  std::vector<std::pair<int, int>> calls;
  ASSERT_TRUE(Extract(&calls));
  EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));
}

TEST_F(UnzipTest, HostileArchivesWriteNothingAnywhere) {
  // "parent first" puts a harmless entry before the bad one, so a partial extraction would show;
  // "file through a link" checks that a link from one entry cannot be followed by a later entry.
  const std::vector<std::pair<const char*, std::vector<ZipEntry>>> cases = {
      {"parent first", {{"ok.txt", "fine"}, {"../evil", "x"}}},
      {"parent inside", {{"a/../../evil", "x"}}},
      {"parent with backslash", {{"..\\evil", "x"}}},
      {"parent inside backslash", {{"a\\..\\..\\evil", "x"}}},
      {"absolute", {{"/tmp/novasel-evil", "x"}}},
      {"absolute backslash", {{"\\evil", "x"}}},
      {"drive letter", {{"C:/evil", "x"}}},
      {"drive relative", {{"c:evil", "x"}}},
      {"symlink entry", {{"link", "/etc", 0120777}}},
      {"file through a link", {{"link", "..", 0120777}, {"link/evil", "x"}}},
      {"fifo entry", {{"pipe", "", 010644}}},
      {"encrypted", {{"secret.txt", "hidden", 0100644, "password"}}},
      {"only dots", {{"./", ""}}},
  };
  // The same zip path is rebuilt for every case, so the tree check also shows that an earlier case
  // left nothing for a later one to trip on.
  for (const auto& [name, entries] : cases) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(BuildZip(zip(), entries));
    EXPECT_FALSE(Extract());
    // Nothing is written outside, and the staging folder goes with the failure.
    EXPECT_EQ(ListTree(dir_.path()), (std::vector<std::string>{"download/", "kelvora.zip"}));
  }
  // This path lies outside the TempDir, so ListTree cannot see it and it is checked directly.
  EXPECT_FALSE(Exists("/tmp/novasel-evil"));
}

TEST_F(UnzipTest, DamagedOrMissingArchivesFail) {
  // A stored entry whose bytes no longer match its CRC.
  const std::string content(4096, 'k');
  // 4096 identical bytes stored uncompressed appear verbatim in the archive, which lets find
  // locate them.
  ASSERT_TRUE(BuildZip(zip(), {{"first.txt", "one"}, {"data.bin", content, 0100644, nullptr, 0}}));
  std::string bytes = ReadFile(zip());
  const size_t at = bytes.find(content);
  ASSERT_NE(at, std::string::npos);
  // Changing one byte inside the data keeps every size and header intact, so only the CRC check
  // can catch it.
  bytes[at + 100] = 'X';
  WriteFile(zip(), bytes);
  EXPECT_FALSE(Extract());
  EXPECT_FALSE(Exists(stage())) << "the entry extracted before the damaged one goes too";

  // Cut in half: the central directory is gone.
  WriteFile(zip(), bytes.substr(0, bytes.size() / 2));
  EXPECT_FALSE(Extract());

  WriteFile(zip(), "not a zip at all");
  EXPECT_FALSE(Extract());

  // A missing package and a folder in its place must both give false.
  std::filesystem::remove(zip());
  EXPECT_FALSE(Extract());
  std::filesystem::create_directory(zip());
  EXPECT_FALSE(Extract());
}

// Info-ZIP's zip -fz writes ZIP64 records (sizes 0xFFFFFFFF with the real values in the
// extra field), as every package over 4 GiB has them.
TEST_F(UnzipTest, Zip64PackagesExtract) {
  TempDir source;
  WriteFile(source / "kelvora", std::string(200000, 'k'), 0755);
  WriteFile(source / "resources/skin.xml", "<skin/>");
  const std::string made = source / "zip64.zip";
  // Running zip inside source keeps the names relative, kelvora and resources/skin.xml; the test
  // needs the zip program on PATH and a zero exit code.
  ASSERT_EQ(novasel_test::RunProgramIn(source.path(), {"zip", "-q", "-r", "-fz", made, "kelvora", "resources"}), 0);
  std::filesystem::create_directories(dir_ / "download");
  std::filesystem::copy_file(made, zip(), std::filesystem::copy_options::overwrite_existing);
  ASSERT_TRUE(Extract());
  EXPECT_EQ(ReadFile(stage() + "/kelvora"), std::string(200000, 'k'));
  // The 0755 mode set by WriteFile travels through zip's own attribute records.
  EXPECT_EQ(Mode(stage() + "/kelvora"), 0755u);
  EXPECT_EQ(ReadFile(stage() + "/resources/skin.xml"), "<skin/>");
}

TEST_F(UnzipTest, APackageTooLargeForTheDiskIsRefusedBeforeWriting) {
  ASSERT_TRUE(BuildZip(zip(), {{"a", std::string(1 << 20, 'a')}, {"b", std::string(1 << 20, 'b')}}));
  PackageUnzipper unzipper;
  // The two entries unpack to 2 MiB, above this limit of 1 MiB plus 10 bytes, so extraction is
  // refused before the staging folder exists.
  unzipper.maxUnpackedBytes = (1 << 20) + 10;
  EXPECT_FALSE(unzipper.ExtractZipToFolder(nullptr, zip(), stage()));
  EXPECT_FALSE(Exists(stage()));
  // A 1 TiB limit passes the size check, leaving only the free-space check, which the margin makes
  // fail.
  unzipper.maxUnpackedBytes = 1ull << 40;
  unzipper.diskMargin = 1ull << 60;  // more than any disk has free
  EXPECT_FALSE(unzipper.ExtractZipToFolder(nullptr, zip(), stage()));
  EXPECT_FALSE(Exists(stage()));
}

TEST_F(UnzipTest, RefusedDestinations) {
  ASSERT_TRUE(BuildZip(zip(), {{"a", "1"}}));
  PackageUnzipper unzipper;
  // An empty destination or an empty package path is refused.
  EXPECT_FALSE(unzipper.ExtractZipToFolder(nullptr, zip(), ""));
  EXPECT_FALSE(unzipper.ExtractZipToFolder(nullptr, "", stage()));
  // The folder that holds the package is never emptied as a staging folder.
  EXPECT_FALSE(unzipper.ExtractZipToFolder(nullptr, zip(), dir_.path()));
  EXPECT_TRUE(Exists(zip()));
  // A staging folder that is a link, or a file where it must go.
  TempDir elsewhere;
  WriteFile(elsewhere / "keep.txt", "keep");
  std::filesystem::create_directories(dir_ / "download");
  // stage() becomes a link to another folder; refusing it keeps keep.txt from being deleted when
  // the staging folder is cleared.
  std::filesystem::create_directory_symlink(elsewhere.path(), stage());
  EXPECT_FALSE(unzipper.ExtractZipToFolder(nullptr, zip(), stage()));
  EXPECT_EQ(ReadFile(elsewhere / "keep.txt"), "keep");
  std::filesystem::remove(stage());
  // blocked/file is a regular file, so the destination's parent can never become a folder.
  WriteFile(dir_ / "blocked/file", "x");
  EXPECT_FALSE(unzipper.ExtractZipToFolder(nullptr, zip(), dir_ / "blocked/file/stage"));
}

}  // namespace
}  // namespace novasel
