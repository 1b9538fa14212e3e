// Sign-ins on a desktop without a D-Bus session bus (DBUS_SESSION_BUS_ADDRESS unset: a
// bare X session, a remote display, a container), on the real program through real X
// input: the home page loads, the processes the client starts hold nothing of the client
// that it did not hand them, and SIGTERM ends the client within 10 s, also when its UI
// thread is stuck.
#include <fcntl.h>
#include <linux/kcmp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "client/client_process.h"
#include "client/standin_desktop.h"
#include "support/private_display.h"
#include "support/temp_directory.h"
#include "support/tier.h"
#include "support/wait.h"
#include "support/web_processes.h"

namespace client_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::ReadFile;
using test_support::TempDirectory;
using test_support::WriteFile;

constexpr auto kDeadline = test_support::kStateDeadline;
// How long a user (or a session that ends) waits at most for the client to go.
constexpr auto kEndLimit = 10s;

// Where the main window shows its page, and where the home page's heading (工作台) is.
constexpr int kContentTop = 40 + 38 + 1;
constexpr int kHeadingX = 1 + 24, kHeadingY = kContentTop + 16, kHeadingWidth = 120, kHeadingHeight = 48;

// What the stand-in for dbus-launch (first in the client's PATH) does once it has noted
// which threads the client had when it ran: start a bus for the display as dbus-launch
// does, or fail as it does where none can be started.
enum class Launcher { kStartsABus, kFindsNone };

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<int> OpenDescriptors(pid_t pid) {
  std::vector<int> fds;
  std::error_code unreadable;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", unreadable)) {
    fds.push_back(std::atoi(entry.path().filename().c_str()));
  }
  return fds;
}

std::string Target(pid_t pid, int fd) {
  std::error_code gone;
  return fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), gone).string();
}

bool OpenForReadingOnly(pid_t pid, int fd) {
  for (const std::string& line : Lines(ReadFile("/proc/" + std::to_string(pid) + "/fdinfo/" + std::to_string(fd)))) {
    if (line.rfind("flags:", 0) == 0) return (std::strtol(line.c_str() + 6, nullptr, 8) & O_ACCMODE) == O_RDONLY;
  }
  return false;
}

// Whether the two descriptors are one open file (kcmp); where the kernel does not answer
// that, whether they are one pipe or socket.
bool SameOpenFile(pid_t one, int one_fd, pid_t other, int other_fd) {
  const long same = ::syscall(SYS_kcmp, one, other, KCMP_FILE, one_fd, other_fd);
  if (same >= 0) return same == 0;
  const std::string target = Target(one, one_fd);
  return (target.rfind("pipe:", 0) == 0 || target.rfind("socket:", 0) == 0) && target == Target(other, other_fd);
}

// Descriptors of processes below the client that are open files of the client too, beyond
// standard input and output: what a child process got without being meant to. Not counted:
// the shared memory the web engine hands its processes through its own channel, and files
// the engine's library keeps open for reading in every process (its source of random bytes).
std::vector<std::string> DescriptorsHandedOn(pid_t client) {
  std::vector<std::string> found;
  const std::vector<int> own = OpenDescriptors(client);
  for (pid_t child : test_support::ProcessesUnder(client)) {
    for (int fd : OpenDescriptors(child)) {
      if (fd <= STDERR_FILENO) continue;
      const std::string target = Target(child, fd);
      if (target.rfind("/memfd:", 0) == 0 || (target.rfind("/dev/", 0) == 0 && OpenForReadingOnly(child, fd))) {
        continue;
      }
      for (int client_fd : own) {
        if (SameOpenFile(client, client_fd, child, fd)) {
          std::string name = ReadFile("/proc/" + std::to_string(child) + "/comm");
          name = name.substr(0, name.find('\n'));
          found.push_back(name + " (" + std::to_string(child) + ") fd " + std::to_string(fd) + " -> " + target +
                          " = client fd " + std::to_string(client_fd));
        }
      }
    }
  }
  return found;
}

long long Milliseconds(std::chrono::steady_clock::duration span) {
  return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(span).count());
}

bool AllEnded(const std::vector<pid_t>& pids) {
  for (pid_t pid : pids) {
    if (::kill(pid, 0) == 0 && ReadFile("/proc/" + std::to_string(pid) + "/stat").find(") Z") == std::string::npos) {
      return false;
    }
  }
  return true;
}

class NoSessionBus : public StandinDesktopTest {
 protected:
  // The environment of a desktop without a session bus: none named, none in the runtime
  // folder; settings through dconf and the accessibility bridge on, as on a desktop, for
  // both look for the bus.
  ClientProcess::Environment Busless(Launcher launcher) {
    const std::string real = RunCommand("command -v dbus-launch");
    EXPECT_FALSE(real.empty()) << "dbus-launch (Debian's dbus-x11) is not installed";
    const std::string runs = programs_.File("launches");
    WriteFile(programs_.File("dbus-launch"),
              "#!/bin/sh\necho $(cat /proc/$PPID/task/*/comm | sort) >> '" + runs + "'\n" +
                  (launcher == Launcher::kStartsABus ? "exec " + real.substr(0, real.find('\n')) + " \"$@\"\n"
                                                     : "echo 'no bus can be started here' >&2\nexit 1\n"));
    ::chmod(programs_.File("dbus-launch").c_str(), 0755);
    return {
        {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
        {"XDG_RUNTIME_DIR", runtime_.path()},
        {"GSETTINGS_BACKEND", std::nullopt},
        {"NO_AT_BRIDGE", std::nullopt},
        {"PATH", programs_.path() + ":" + std::getenv("PATH")},
    };
  }

  // The names of the client's threads at each run of the launcher.
  std::vector<std::string> LauncherRuns() const { return Lines(ReadFile(programs_.File("launches"))); }

  // Signs in with the mouse and keyboard; the main window once it shows the home page.
  std::string SignIn(ClientProcess& client) {
    const std::string login = WaitForVisibleWindow(client.pid(), "LoginForm", kDeadline);
    if (login.empty() || !WaitUntilDrawn(login) || !Xdotool("windowactivate --sync " + login)) return "";
    Xdotool("mousemove --window " + login + " 200 193 click 1 type --delay 20 13800000001");
    Xdotool("mousemove --window " + login + " 200 247 click 1 type --delay 20 kelvora123");
    ClickAt(login, 200, 340);
    const std::string main = WaitForVisibleWindow(client.pid(), "MultiBrowserForm", kDeadline);
    if (main.empty() || !service_.WaitForPage("/", kDeadline) || !ShowsHeading(main)) {
      ScreenshotWindow("root", "no_session_bus_sign_in.png");
      return "";
    }
    return main;
  }

  // The home page's heading is drawn: dark text where a page not loaded is one colour.
  static bool ShowsHeading(const std::string& main) {
    return test_support::Eventually([&] {
      const auto pixels = test_support::ReadWindow(std::stoul(main), kHeadingX, kHeadingY, kHeadingWidth, kHeadingHeight);
      for (const auto& pixel : pixels) {
        if (pixel.r < 80 && pixel.g < 80 && pixel.b < 80) return true;
      }
      return false;
    }, kDeadline, 200ms);
  }

  TempDirectory runtime_;
  TempDirectory programs_;
};

KELVORA_TEST_TIER(NoSessionBus, kEndToEnd);

// Each with a fresh desktop, service and installation: a first sign-in of its own.
struct SignInCase {
  const char* name;
  Launcher launcher;
  const char* log_line;
};

class NoSessionBusSignIn : public NoSessionBus, public ::testing::WithParamInterface<SignInCase> {};

KELVORA_TEST_TIER(NoSessionBusSignIn, kEndToEnd);

INSTANTIATE_TEST_SUITE_P(
    Launcher, NoSessionBusSignIn,
    ::testing::Values(SignInCase{"BusStartedForTheDisplay", Launcher::kStartsABus, "D-Bus session bus found for this session: "},
                      SignInCase{"NoneCanBeStarted", Launcher::kFindsNone, "no D-Bus session bus ("}),
    [](const ::testing::TestParamInfo<SignInCase>& test) { return std::string(test.param.name); });

TEST_P(NoSessionBusSignIn, LoadsTheHomePageAndSigtermEndsTheClient) {
  ClientProcess client(installation_, true, Busless(GetParam().launcher));
  const std::string main = SignIn(client);
  ASSERT_FALSE(main.empty()) << client.Stderr() << installation_.Logs();

  // The bus was settled once, before the client had a thread but the main one and the one
  // GLib starts for that look (named "gmain" once it has run a moment; until then it bears
  // the program's name): nothing looked for it again while other threads started processes.
  const std::vector<std::string> runs = LauncherRuns();
  EXPECT_TRUE(runs == std::vector<std::string>{"gmain kelvora"} || runs == std::vector<std::string>{"kelvora kelvora"})
      << ::testing::PrintToString(runs);
  EXPECT_TRUE(test_support::WaitUntil(
      [&] { return installation_.Logs().find(GetParam().log_line) != std::string::npos; }))
      << installation_.Logs();
  const std::vector<pid_t> children = test_support::ProcessesUnder(client.pid());
  EXPECT_FALSE(test_support::NetworkProcessesUnder(client.pid()).empty());
  EXPECT_EQ(DescriptorsHandedOn(client.pid()), std::vector<std::string>{});

  // The UI loop answers: the exit road (exit code 0), and every process of the client goes.
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_EQ(::kill(client.pid(), SIGTERM), 0);
  EXPECT_EQ(client.WaitForEnd(kDeadline), 0) << client.Stderr();
  const auto took = std::chrono::steady_clock::now() - sent;
  std::printf("SIGTERM: the client ended by its exit road after %lld ms\n", Milliseconds(took));
  EXPECT_LT(took, kEndLimit);
  EXPECT_TRUE(test_support::WaitUntil([&] { return AllEnded(children); })) << "a process of the client stayed";
}

TEST_F(NoSessionBus, SigtermEndsTheClientWhoseUiThreadIsStuck) {
  const std::string stick = programs_.File("stick");
  ClientProcess::Environment environment = Busless(Launcher::kFindsNone);
  environment["LD_PRELOAD"] = KELVORA_STUCK_UI_THREAD;
  environment["KELVORA_TEST_STICK_WHEN"] = stick;
  ClientProcess client(installation_, true, environment);
  ASSERT_FALSE(SignIn(client).empty()) << client.Stderr() << installation_.Logs();
  const std::vector<pid_t> children = test_support::ProcessesUnder(client.pid());

  WriteFile(stick, "");
  ASSERT_TRUE(test_support::WaitUntil([&] { return fs::exists(stick + ".stuck"); })) << "the UI thread went on";
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_EQ(::kill(client.pid(), SIGTERM), 0);
  // Not through the loop, which never answers: as SIGTERM ends a program that does not
  // handle it.
  EXPECT_EQ(client.WaitForEnd(kDeadline), 128 + SIGTERM) << client.Stderr();
  const auto took = std::chrono::steady_clock::now() - sent;
  std::printf("SIGTERM: the client with its UI thread stuck ended after %lld ms\n", Milliseconds(took));
  EXPECT_LT(took, kEndLimit);
  EXPECT_TRUE(test_support::WaitUntil([&] { return AllEnded(children); })) << "a process of the client stayed";
}

}  // namespace
}  // namespace client_test
