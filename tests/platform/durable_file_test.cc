#include "platform/durable_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/unique_fd.h"
#include "support/temp_directory.h"

namespace {

namespace fs = std::filesystem;
using test_support::ReadFile;
using test_support::TempDirectory;
using test_support::WriteFile;

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(DurableFile, ACopyReplacesTheTargetWithTheSourcesModeAndLeavesNoTemporary) {
  TempDirectory dir;
  WriteFile(dir.File("new"), "the new program");
  ::chmod(dir.File("new").c_str(), 0750);
  WriteFile(dir.File("program"), "the old program");
  ASSERT_TRUE(platform::CopyFileDurably(dir.File("new"), dir.File("program"), dir.File("program.part-XXXXXX")));
  EXPECT_EQ(ReadFile(dir.File("program")), "the new program");
  struct stat info {};
  ASSERT_EQ(::stat(dir.File("program").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0750u);
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"new", "program"}));
}

// A copy that cannot be made leaves the target as it was, and nothing beside it.
TEST(DurableFile, AFailedCopyLeavesTheTargetAsItWas) {
  TempDirectory dir;
  WriteFile(dir.File("program"), "the program that works");
  WriteFile(dir.File("real"), "reached through a link");
  fs::create_symlink(dir.File("real"), dir.File("link"));
  fs::create_directory(dir.File("folder"));
  for (const char* source : {"missing", "link", "folder"}) {
    SCOPED_TRACE(source);
    EXPECT_FALSE(platform::CopyFileDurably(dir.File(source), dir.File("program"), dir.File("program.part-XXXXXX")));
    EXPECT_EQ(ReadFile(dir.File("program")), "the program that works");
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"folder", "link", "program", "real"}));
  }
  EXPECT_FALSE(platform::CopyFileDurably(dir.File("real"), dir.File("gone/program"), dir.File("gone/p-XXXXXX")));
  EXPECT_FALSE(fs::exists(dir.File("gone")));
}

TEST(DurableFile, AReplaceThatCannotHappenKeepsBothNames) {
  TempDirectory dir;
  WriteFile(dir.File("waiting"), "the copy");
  fs::create_directory(dir.File("taken"));
  WriteFile(dir.File("taken/inside"), "a folder that is not empty");
  EXPECT_FALSE(platform::ReplaceDurably(dir.File("waiting"), dir.File("taken")));
  EXPECT_EQ(ReadFile(dir.File("waiting")), "the copy");
  EXPECT_TRUE(platform::ReplaceDurably(dir.File("waiting"), dir.File("placed")));
  EXPECT_EQ(ReadFile(dir.File("placed")), "the copy");
  EXPECT_FALSE(fs::exists(dir.File("waiting")));
}

// The close of a written file is where a file system may report that the data did not
// reach the disk: UniqueFd's Close says so.
// A new file gets its name only when the name is free: a file there first (another
// process's) stays as it is; the temporary name goes either way.
TEST(DurableFile, ANewFileIsLinkedIntoAFreeNameOnly) {
  TempDirectory dir;
  WriteFile(dir.File("first.tmp"), "first");
  ASSERT_TRUE(platform::LinkNewFileDurably(dir.File("first.tmp"), dir.File("key")));
  EXPECT_EQ(ReadFile(dir.File("key")), "first");
  WriteFile(dir.File("second.tmp"), "second");
  errno = 0;
  EXPECT_FALSE(platform::LinkNewFileDurably(dir.File("second.tmp"), dir.File("key")));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(ReadFile(dir.File("key")), "first");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"key"});
}

TEST(UniqueFd, CloseReportsAFailedClose) {
  TempDirectory dir;
  platform::UniqueFd fd(::open(dir.File("f").c_str(), O_WRONLY | O_CREAT, 0600));
  ASSERT_TRUE(fd);
  ::close(fd.get());  // closed behind its back: closing again fails
  EXPECT_FALSE(fd.Close());
  EXPECT_FALSE(fd.valid());
  EXPECT_TRUE(fd.Close()) << "nothing left to close";
  platform::UniqueFd open(::open(dir.File("f").c_str(), O_RDONLY));
  EXPECT_TRUE(open.Close());
}

}  // namespace
