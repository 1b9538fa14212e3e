// Many starts of the installed client with every core busy: each must come up with a
// drawn login window and still answer once its browser module has been loaded ahead (it
// ends when the window is closed). A start that hangs (a frozen UI thread behind a black
// window) fails the test.
//
//   KELVORA_STRESS_ROUNDS   rounds to run (default 8); each round starts kClientsPerRound
//                           clients side by side.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/client_process.h"
#include "client/stress/busy_cores.h"
#include "support/private_display.h"
#include "support/temp_directory.h"
#include "support/tier.h"
#include "support/wait.h"

namespace client_test {
namespace {

using namespace std::chrono_literals;
using test_support::ReadFile;

constexpr int kDefaultRounds = 8;
constexpr int kClientsPerRound = 4;
// Generous: the machine is meant to be overloaded. A hung start never gets there.
constexpr auto kWindowTimeout = 60s;
constexpr auto kPaintTimeout = 30s;
constexpr auto kPreloadTimeout = 60s;
constexpr auto kExitTimeout = 60s;

int Rounds() {
  const char* text = std::getenv("KELVORA_STRESS_ROUNDS");
  const int rounds = text ? std::atoi(text) : kDefaultRounds;
  return rounds > 0 ? rounds : kDefaultRounds;
}

// Mapped as soon as its load begins, before its constructors run: a client closed after
// this must still end, whatever state the load is in.
bool HasMapped(pid_t pid, const std::string& library) {
  return ReadFile("/proc/" + std::to_string(pid) + "/maps").find(library) != std::string::npos;
}

struct Start {
  std::unique_ptr<ClientProcess> process;
  std::string window;
};

KELVORA_TEST_TIER(StartupStress, kEndToEnd);

TEST(StartupStress, EveryStartDrawsItsLoginWindowAndStillEndsWhenItIsClosed) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  test_support::PrivateDisplay display(true);
  ASSERT_TRUE(display.ok()) << "Xvfb or openbox did not start";
  std::vector<std::unique_ptr<Installation>> installations;
  for (int i = 0; i < kClientsPerRound; ++i) installations.push_back(std::make_unique<Installation>());

  const int rounds = Rounds();
  BusyCores busy(BusyCores::AtLeast{1});
  int starts = 0;
  for (int round = 0; round < rounds; ++round) {
    busy.Adjust();
    std::vector<Start> clients;
    for (auto& installation : installations) {
      clients.push_back({std::make_unique<ClientProcess>(*installation, true), ""});
    }
    for (size_t i = 0; i < clients.size(); ++i) {
      Start& client = clients[i];
      const std::string where = "round " + std::to_string(round) + ", client " + std::to_string(i);
      client.window = WaitForVisibleWindow(client.process->pid(), "LoginForm", kWindowTimeout);
      ASSERT_FALSE(client.window.empty()) << where << ": no login window\n" << client.process->Stderr();
      const std::string picture = "stress_login_" + std::to_string(i) + ".png";
      // The windows open centred, one over the other, and later ones may still open over
      // it: the one looked at comes to the top each time and must draw itself again, which
      // a stuck UI thread cannot.
      const bool drawn = test_support::WaitUntil(
          [&] { return Xdotool("windowraise " + client.window) && test_support::ShowsContent(client.window); },
          kPaintTimeout);
      if (!drawn) ScreenshotWindow(client.window, picture);
      EXPECT_TRUE(drawn) << where << ": the login window stayed empty (a hung UI thread), see " << ScreenPath(picture);
    }
    for (size_t i = 0; i < clients.size(); ++i) {
      Start& client = clients[i];
      const std::string where = "round " + std::to_string(round) + ", client " + std::to_string(i);
      EXPECT_TRUE(test_support::WaitUntil(
          [&] { return HasMapped(client.process->pid(), "libwebkit2gtk-4.1"); }, kPreloadTimeout))
          << where << ": the browser module was not loaded ahead";
      ASSERT_TRUE(RequestWindowClose(client.window));
    }
    for (size_t i = 0; i < clients.size(); ++i) {
      const std::string where = "round " + std::to_string(round) + ", client " + std::to_string(i);
      EXPECT_EQ(clients[i].process->WaitForExit(kExitTimeout), 0)
          << where << ": the client did not end after its login window was closed (a hung UI thread)\n"
          << clients[i].process->Stderr();
      ++starts;
    }
    if (HasFailure()) break;
  }
  std::printf("%d starts in %d rounds, %d side by side, every core busy\n", starts, rounds, kClientsPerRound);
}

}  // namespace
}  // namespace client_test
