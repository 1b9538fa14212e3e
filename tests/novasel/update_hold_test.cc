// The updater's hold of an installation: a start of the client while another process
// holds it waits, however long, and then begins again from the program installed by
// then; the holder's own start (the updater starting its new client) goes on at once.
#include "novasel/modules/install/update_hold.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/wait.h"
#include "test_support.h"

extern char** environ;

namespace novasel {
namespace {

using novasel_test::Exists;
using novasel_test::ReadFile;
using novasel_test::StartProgram;
using novasel_test::TempDir;
using novasel_test::WaitsForALock;
using novasel_test::WriteFile;

// The exit status of a child once it ended, -1 when it did not within the deadline.
int ExitStatus(pid_t pid) {
  int status = -1;
  const bool ended = test_support::WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; });
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class UpdateHoldTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteFile(root_ / "kelvora", ReadFile(NOVASEL_FAKE_CLIENT), 0755); }

  TempDir root_;
  InstallLayout layout_{root_.path()};
};

TEST_F(UpdateHoldTest, AStartWaitsWhileAnotherProcessHoldsTheInstallationThenStartsWhatIsInstalled) {
  const pid_t holder = StartProgram({NOVASEL_INSTALL_HELPER, "hold", root_.path()});
  ASSERT_GT(holder, 0);
  ASSERT_TRUE(test_support::WaitUntil([&] { return UpdateHolder(layout_) == holder; })) << "the helper holds it";

  const pid_t client = StartProgram({root_ / "kelvora"}, {"KELVORA_FAKE_CLIENT_QUICK=1"});
  ASSERT_GT(client, 0);
  const bool waits = test_support::Eventually([&] { return WaitsForALock(client); });
  EXPECT_TRUE(waits) << "the start waits for the hold";
  EXPECT_TRUE(StartWaitsForHold(layout_)) << "the holder can tell";
  EXPECT_FALSE(Exists(root_ / "client_ran.txt")) << "nothing of the start runs before it has waited";

  // What the update puts in place meanwhile is what runs once it is done.
  const std::string updated = root_ / "kelvora.updated";
  WriteFile(updated, "#!/bin/sh\necho updated > \"$(dirname \"$0\")/client_ran.txt\"\n", 0755);
  ASSERT_EQ(::rename(updated.c_str(), (root_ / "kelvora").c_str()), 0);
  // However the holder ends, the hold goes with it.
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);

  EXPECT_EQ(ExitStatus(client), 0);
  EXPECT_EQ(ReadFile(root_ / "client_ran.txt"), "updated\n") << "the start began again from the installed program";
  EXPECT_FALSE(UpdateHolder(layout_));
  EXPECT_FALSE(StartWaitsForHold(layout_));
}

TEST_F(UpdateHoldTest, TheHoldersOwnStartGoesOnAtOnce) {
  const auto hold = UpdateHold::Acquire(layout_);
  ASSERT_TRUE(hold);
  EXPECT_EQ(UpdateHolder(layout_), ::getpid());
  EXPECT_FALSE(UpdateHold::Acquire(layout_, 0)) << "one holder at a time";

  // This process starts the client, as the updater starts its new one.
  const pid_t client = StartProgram({root_ / "kelvora"}, {"KELVORA_FAKE_CLIENT_QUICK=1"});
  ASSERT_GT(client, 0);
  EXPECT_EQ(ExitStatus(client), 0);
  EXPECT_EQ(ReadFile(root_ / "client_ran.txt"), "ran\n");
  EXPECT_FALSE(StartWaitsForHold(layout_));
}

}  // namespace
}  // namespace novasel
