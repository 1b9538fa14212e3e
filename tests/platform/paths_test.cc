/*
 * Tests path helpers. ExecutableDirectory returns the same cached string, ending in '/'.
 * FileExists takes names literally, and DirectoryExists rejects files. The runtime and config
 * folders come from XDG variables when set, otherwise from /tmp or HOME. ScopedEnvironment sets or
 * removes a variable and restores it when its scope ends.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/program_files.h"
#include "support/temp_directory.h"

namespace {

using test_support::ScopedEnvironment;
using test_support::TempDirectory;

TEST(Paths, ExecutableDirectoryHoldsThisProgram) {
  const std::string& directory = platform::ExecutableDirectory();
  ASSERT_FALSE(directory.empty());
  EXPECT_EQ(directory.back(), '/');
  EXPECT_TRUE(platform::FileExists(directory + "platform_tests"));
  // The same address on a second call shows the directory is computed once and kept.
  EXPECT_EQ(&directory, &platform::ExecutableDirectory());
}

TEST(Paths, ExistenceOfFilesAndFolders) {
  TempDirectory dir;
  test_support::WriteFile(dir.File("file"), "x");
  EXPECT_TRUE(platform::FileExists(dir.File("file")));
  EXPECT_TRUE(platform::FileExists(dir.path()));
  EXPECT_FALSE(platform::FileExists(dir.File("missing")));
  EXPECT_FALSE(platform::FileExists(""));
  // "*" is looked up as a literal name, so it matches nothing.
  EXPECT_FALSE(platform::FileExists(dir.File("*")));  // no pattern matching
  EXPECT_TRUE(platform::DirectoryExists(dir.path()));
  EXPECT_FALSE(platform::DirectoryExists(dir.File("file")));
}

TEST(Paths, RuntimeDirectoryPrefersXdgAndFallsBackToAPrivateTmpFolder) {
  TempDirectory dir;
  {
    ScopedEnvironment runtime("XDG_RUNTIME_DIR", dir.path().c_str());
    EXPECT_EQ(platform::RuntimeDirectory(), dir.path());
  }
  // Without XDG_RUNTIME_DIR, a folder under /tmp named with the user's id is used and created with
  // mode 0700; lstat checks the entry itself, not a link's target.
  ScopedEnvironment runtime("XDG_RUNTIME_DIR", nullptr);
  std::optional<std::string> fallback = platform::RuntimeDirectory();
  ASSERT_TRUE(fallback.has_value());
  EXPECT_EQ(*fallback, "/tmp/kelvora-" + std::to_string(getuid()));
  struct stat info {};
  ASSERT_EQ(lstat(fallback->c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(Paths, UserConfigDirectoryFollowsXdgThenHome) {
  {
    ScopedEnvironment config("XDG_CONFIG_HOME", "/somewhere/config");
    // The program's own subfolder is appended to XDG_CONFIG_HOME, or to HOME/.config when that is
    // unset.
    EXPECT_EQ(platform::UserConfigDirectory(), "/somewhere/config/kelvora");
  }
  ScopedEnvironment config("XDG_CONFIG_HOME", nullptr);
  ScopedEnvironment home("HOME", "/home/someone");
  EXPECT_EQ(platform::UserConfigDirectory(), "/home/someone/.config/kelvora");
}

TEST(ProgramFiles, NamesCarryNoPlatformSuffix) {
  EXPECT_EQ(platform::ProgramFileName("Novasel"), "Novasel");
  EXPECT_EQ(platform::ProgramNewCopyFileName("Novasel"), "Novasel.new");
  EXPECT_EQ(platform::ProgramUpdatingFileName("Novasel"), "Novasel.updating");
}

}  // namespace
