/*
 * Tests NamedMutex across processes: TryAcquireIn gives a holder or nullptr, and a name stays
 * taken until its holder is destroyed or its process dies. Forked children try the same or another
 * name and report the outcome as their exit code.
 */
#include "platform/named_mutex.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/temp_directory.h"
#include "support/wait.h"

namespace {

// Exit code 0 when another process could take the name.
int AcquireInChild(const std::string& directory, const std::string& name) {
  pid_t child = fork();
  // _exit skips the parent's test teardown and exit handlers in the child, and the child's holder
  // ends with the process.
  if (child == 0) _exit(platform::NamedMutex::TryAcquireIn(directory, name) ? 0 : 1);
  int status = 0;
  waitpid(child, &status, 0);
  return WEXITSTATUS(status);
}

TEST(NamedMutex, OneHolderAtATimeAcrossProcesses) {
  test_support::TempDirectory dir;
  {
    auto held = platform::NamedMutex::TryAcquireIn(dir.path(), "NovaselMutex");
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(AcquireInChild(dir.path(), "NovaselMutex"), 1);
    // A second try from the holding process itself fails too.
    EXPECT_EQ(platform::NamedMutex::TryAcquireIn(dir.path(), "NovaselMutex"), nullptr);
    EXPECT_EQ(AcquireInChild(dir.path(), "OtherMutex"), 0);
  }
  EXPECT_EQ(AcquireInChild(dir.path(), "NovaselMutex"), 0);
}

TEST(NamedMutex, AHolderThatIsKilledReleasesTheName) {
  test_support::TempDirectory dir;
  // The child's byte tells the parent it holds the name; checking before that could find the name
  // still free.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  if (child == 0) {
    auto held = platform::NamedMutex::TryAcquireIn(dir.path(), "NovaselMutex");
    char byte = held ? 1 : 0;
    (void)!write(ready[1], &byte, 1);
    pause();
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 1);
  EXPECT_EQ(platform::NamedMutex::TryAcquireIn(dir.path(), "NovaselMutex"), nullptr);
  // SIGKILL gives the child no chance to release anything, yet the next try succeeds, so the name
  // is tied to the holding process, not to a file being removed.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_NE(platform::NamedMutex::TryAcquireIn(dir.path(), "NovaselMutex"), nullptr);
  close(ready[0]);
  close(ready[1]);
}

TEST(NamedMutex, DefaultFolderAndBadNames) {
  test_support::TempDirectory dir;
  test_support::ScopedEnvironment runtime("XDG_RUNTIME_DIR", dir.path().c_str());
  auto held = platform::NamedMutex::TryAcquire("NovaselMutex");
  ASSERT_NE(held, nullptr);
  // TryAcquire puts "<name>.lock" in XDG_RUNTIME_DIR.
  EXPECT_TRUE(test_support::WaitUntil([&] { return std::ifstream(dir.File("NovaselMutex.lock")).good(); }));
  // An empty name or one that climbs out of the folder is refused.
  EXPECT_EQ(platform::NamedMutex::TryAcquire(""), nullptr);
  EXPECT_EQ(platform::NamedMutex::TryAcquire("../escape"), nullptr);
}

}  // namespace
