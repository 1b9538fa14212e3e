// Whether a file can stand in for a program or a library of the installation: whole ELF
// files of this system pass; a copy cut short, which the dynamic loader would read past
// its end (the process dies of SIGBUS), does not.

#include "novasel/modules/install/program_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/temp_directory.h"

namespace {

namespace fs = std::filesystem;

TEST(ProgramCheckTest, OnlyWholeLibrariesOfThisSystemAreLoadable) {
  test_support::TempDirectory dir;
  const std::string library = dir.File("libquorlin.so");
  fs::copy_file(KELVORA_DIST_DIR "/libquorlin.so", library);
  const auto size = fs::file_size(library);
  auto cut_copy = [&](const std::string& name, std::uintmax_t length) {
    const std::string path = dir.File(name);
    fs::copy_file(library, path);
    fs::resize_file(path, length);
    return path;
  };
  auto without_exec_bit = [&](const std::string& name) {
    const std::string path = dir.File(name);
    fs::copy_file(library, path);
    ::chmod(path.c_str(), 0644);
    return path;
  };
  struct Row {
    const char* why;
    std::string path;
    bool loadable;
  } const rows[] = {
      {"the library as built", library, true},
      {"without its executable bit", without_exec_bit("plain-mode.so"), true},
      {"cut after the first page", cut_copy("first-page.so", 4096), false},
      {"cut in the middle", cut_copy("half.so", size / 2), false},
      {"one byte short", cut_copy("short.so", size - 1), false},
      {"shorter than its header", cut_copy("header.so", 10), false},
      {"missing", dir.File("none.so"), false},
  };
  for (const Row& row : rows) {
    std::string why;
    EXPECT_EQ(novasel::CheckLoadableLibrary(row.path, why), row.loadable) << row.why << ": " << why;
    if (!row.loadable) {
      EXPECT_FALSE(why.empty()) << row.why;
    }
  }
  // A program needs its executable bit; a library does not.
  std::string why;
  EXPECT_FALSE(novasel::CheckRunnableProgram(without_exec_bit("plain-mode-program"), why));
}

}  // namespace
