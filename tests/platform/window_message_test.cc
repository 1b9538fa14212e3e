#include "platform/window_message.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <future>

#include "support/temp_directory.h"

namespace {

using std::chrono::milliseconds;
using test_support::ScopedEnvironment;
using test_support::TempDirectory;

constexpr unsigned kActivate = 2027;

class WindowMessageTest : public testing::Test {
 protected:
  TempDirectory runtime_;
  TempDirectory installation_;
  ScopedEnvironment runtime_env_{"XDG_RUNTIME_DIR", runtime_.path().c_str()};
};

TEST_F(WindowMessageTest, AnotherProcessGetsTheWindowsAnswer) {
  std::atomic<unsigned> received{0};
  auto listener = platform::WindowMessageListener::Start(
      "LoginForm", [&](unsigned message) { received = message; return 1L; }, installation_.path());
  ASSERT_NE(listener, nullptr);

  pid_t child = fork();
  if (child == 0) {
    auto answer = platform::SendWindowMessage("LoginForm", kActivate, milliseconds(2000), installation_.path());
    _exit(answer == 1L ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(received.load(), kActivate);
}

TEST_F(WindowMessageTest, OnlyTheSameClassOfTheSameInstallationAnswers) {
  auto listener = platform::WindowMessageListener::Start(
      "LoginForm", [](unsigned message) { return static_cast<long>(message) + 1; }, installation_.path());
  ASSERT_NE(listener, nullptr);
  TempDirectory other_installation;
  EXPECT_EQ(platform::SendWindowMessage("LoginForm", 41, milliseconds(500), installation_.path()), 42L);
  EXPECT_EQ(platform::SendWindowMessage("MultiBrowserForm", 41, milliseconds(500), installation_.path()),
            std::nullopt);
  EXPECT_EQ(platform::SendWindowMessage("LoginForm", 41, milliseconds(500), other_installation.path()),
            std::nullopt);
  EXPECT_EQ(platform::WindowMessageListener::Start("LoginForm", [](unsigned) { return 0L; }, installation_.path()),
            nullptr);
  EXPECT_NE(platform::WindowMessageListener::Start("LoginForm", [](unsigned) { return 0L; },
                                                   other_installation.path()),
            nullptr);
}

TEST_F(WindowMessageTest, AStoppedListenerLeavesNothingBehind) {
  auto listener = platform::WindowMessageListener::Start("LoginForm", [](unsigned) { return 7L; },
                                                         installation_.path());
  ASSERT_NE(listener, nullptr);
  listener.reset();
  EXPECT_EQ(platform::SendWindowMessage("LoginForm", kActivate, milliseconds(500), installation_.path()),
            std::nullopt);
  for (const auto& entry : std::filesystem::directory_iterator(runtime_.path())) {
    EXPECT_NE(entry.path().extension(), ".sock") << entry.path();
  }
  EXPECT_NE(platform::WindowMessageListener::Start("LoginForm", [](unsigned) { return 7L; }, installation_.path()),
            nullptr);
}

TEST_F(WindowMessageTest, ASocketLeftByAKilledProcessIsReplaced) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  if (child == 0) {
    auto listener = platform::WindowMessageListener::Start("LoginForm", [](unsigned) { return 1L; },
                                                           installation_.path());
    char byte = listener ? 1 : 0;
    (void)!write(ready[1], &byte, 1);
    pause();
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 1);
  EXPECT_EQ(platform::WindowMessageListener::Start("LoginForm", [](unsigned) { return 2L; }, installation_.path()),
            nullptr);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(ready[0]);
  close(ready[1]);

  EXPECT_EQ(platform::SendWindowMessage("LoginForm", kActivate, milliseconds(500), installation_.path()),
            std::nullopt);
  auto listener = platform::WindowMessageListener::Start("LoginForm", [](unsigned) { return 2L; },
                                                         installation_.path());
  ASSERT_NE(listener, nullptr);
  EXPECT_EQ(platform::SendWindowMessage("LoginForm", kActivate, milliseconds(2000), installation_.path()), 2L);
}

TEST_F(WindowMessageTest, ASlowWindowTimesOutAndTheListenerCarriesOn) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> calls{0};
  auto listener = platform::WindowMessageListener::Start(
      "LoginForm",
      [&](unsigned message) {
        if (calls++ == 0) released.wait();
        return static_cast<long>(message);
      },
      installation_.path());
  ASSERT_NE(listener, nullptr);
  EXPECT_EQ(platform::SendWindowMessage("LoginForm", 1, milliseconds(50), installation_.path()), std::nullopt);
  release.set_value();
  EXPECT_EQ(platform::SendWindowMessage("LoginForm", 2, milliseconds(2000), installation_.path()), 2L);
}

TEST_F(WindowMessageTest, DefaultInstallationIsTheExecutableDirectory) {
  auto listener = platform::WindowMessageListener::Start("MultiBrowserForm", [](unsigned) { return 5L; });
  ASSERT_NE(listener, nullptr);
  EXPECT_EQ(platform::SendWindowMessage("MultiBrowserForm", kActivate, milliseconds(2000)), 5L);
}

}  // namespace
