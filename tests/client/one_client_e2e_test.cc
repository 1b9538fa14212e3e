// One client of an installation, on the real program under the X server (skipped without a
// display): of starts that race, at one moment or waking together when an update lets go
// of the installation, exactly one becomes the client and the others hand over to it; a
// start after an install cut between its first library and its client program begins
// again from the installed files, so no client runs with a file that is no longer the
// installation's.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/client_process.h"
#include "novasel/modules/install/install_layout.h"
#include "novasel/modules/install/update_hold.h"
#include "support/temp_directory.h"
#include "support/tier.h"
#include "support/wait.h"

extern char** environ;

namespace client_test {
namespace {

namespace fs = std::filesystem;
using test_support::ReadFile;
using test_support::WriteFile;

constexpr auto kStartTimeout = test_support::kStateDeadline;

// A program started without a shell; killed and reaped with the object.
class Child {
 public:
  explicit Child(std::vector<std::string> argv, std::vector<std::string> environment = {}) {
    for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
    std::vector<char*> args;
    for (std::string& argument : argv) args.push_back(argument.data());
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ != 0) return;
    ::execvpe(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  // A child that holds an flock on the file until it is killed.
  explicit Child(const std::string& lockFile) {
    pid_ = ::fork();
    if (pid_ != 0) return;
    const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
    for (;;) ::pause();
  }
  ~Child() { Kill(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  // Its wait status once it ended.
  int Wait() {
    int status = 0;
    if (pid_ > 0) ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    Wait();
  }

 private:
  pid_t pid_ = -1;
};

// Whether the process waits for a file lock (the kernel lists each waiter behind an arrow
// in /proc/locks).
bool WaitsForALock(pid_t pid) {
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string number, arrow, kind, advisory, mode, owner;
    if (fields >> number >> arrow >> kind >> advisory >> mode >> owner && arrow == "->" &&
        owner == std::to_string(pid)) {
      return true;
    }
  }
  return false;
}

// The files below `folder` the process has mapped that are no longer the installation's:
// removed or replaced since it mapped them.
std::vector<std::string> MappedFilesNoLongerInstalled(pid_t pid, const std::string& folder) {
  std::vector<std::string> stale;
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  for (std::string line; std::getline(maps, line);) {
    std::istringstream fields(line);
    std::string range, permissions, offset, device, path;
    unsigned long long inode = 0;
    if (!(fields >> range >> permissions >> offset >> device >> inode) || inode == 0) continue;
    std::getline(fields >> std::ws, path);
    if (path.rfind(folder, 0) != 0) continue;
    struct stat now {};
    if (::stat(path.c_str(), &now) != 0 || now.st_ino != inode) stale.push_back(path);
  }
  return stale;
}

bool Mapped(pid_t pid, const std::string& name) {
  return ReadFile("/proc/" + std::to_string(pid) + "/maps").find(name) != std::string::npos;
}

class OneClient : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  }

  // Waits until each start has settled: ended, or shows its login window, or the box that
  // says a client runs; then the one with the login window, which the others left alone.
  static void ExpectExactlyOneClient(std::vector<std::unique_ptr<ClientProcess>>& starts, const Installation& where) {
    std::vector<ClientProcess*> clients;
    std::vector<ClientProcess*> boxes;
    const bool settled = test_support::WaitUntil(
        [&] {
          clients.clear();
          boxes.clear();
          for (auto& start : starts) {
            if (start->WaitForEnd(std::chrono::milliseconds(0))) continue;
            if (!FindVisibleWindows(start->pid(), "LoginForm").empty()) {
              clients.push_back(start.get());
            } else if (!FindVisibleWindowsByTitle(start->pid(), "提示").empty()) {
              boxes.push_back(start.get());
            } else {
              return false;
            }
          }
          return !clients.empty();
        },
        kStartTimeout);
    ASSERT_TRUE(settled) << "every start ends, shows its login window or the box; logs:\n" << where.Logs();
    ASSERT_EQ(clients.size(), 1u) << "exactly one start becomes the client; logs:\n" << where.Logs();
    ClientProcess& client = *clients.front();
    EXPECT_EQ(ReadFile(where.File("kelvora.pid")), std::to_string(client.pid()) + "\n");
    // The others handed over: the box's OK ends them, as their running client's answer did.
    for (ClientProcess* box : boxes) {
      for (const std::string& window : FindVisibleWindowsByTitle(box->pid(), "提示")) {
        EXPECT_TRUE(Xdotool("windowfocus --sync " + window + " key Return"));
      }
    }
    for (auto& start : starts) {
      if (start.get() == &client) continue;
      EXPECT_EQ(start->WaitForExit(kStartTimeout), 0) << start->Stderr();
      EXPECT_FALSE(Mapped(start->pid(), "libkelvora_browser.so"));
    }
    // It is a whole client: its browser module loads once its window is up.
    EXPECT_TRUE(test_support::WaitUntil([&] { return Mapped(client.pid(), "libkelvora_browser.so"); }, kStartTimeout));
    const std::string window = WaitForVisibleWindow(client.pid(), "LoginForm");
    ASSERT_TRUE(RequestWindowClose(window));
    EXPECT_EQ(client.WaitForExit(kStartTimeout), 0) << client.Stderr();
  }
};

KELVORA_TEST_TIER(OneClient, kEndToEnd);

TEST_F(OneClient, OfStartsThatRaceExactlyOneBecomesTheClient) {
  constexpr int kStarts = 5;
  for (const bool afterAnUpdate : {true, false}) {
    SCOPED_TRACE(afterAnUpdate ? "waking together when an update lets go" : "at the same moment");
    Installation installation;
    const novasel::InstallLayout layout(installation.dir());
    // The updater's hold of the installation, as a process of its own holds it.
    std::unique_ptr<Child> holder;
    if (afterAnUpdate) {
      holder = std::make_unique<Child>(installation.File(novasel::kUpdateHoldName));
      ASSERT_TRUE(test_support::WaitUntil([&] { return novasel::UpdateHolder(layout).has_value(); }));
    }
    // Each start writes the pid file half a second after it found none there: without an
    // atomic claim the others would find none meanwhile too.
    const ClientProcess::Environment slowWrite = {{"LD_PRELOAD", std::string(KELVORA_SLOW_PID_WRITE)},
                                                  {"KELVORA_TEST_PID_WRITE_MS", std::string("500")}};
    std::vector<std::unique_ptr<ClientProcess>> starts;
    for (int i = 0; i < kStarts; ++i) {
      starts.push_back(std::make_unique<ClientProcess>(installation, true, slowWrite));
    }
    if (afterAnUpdate) {
      ASSERT_TRUE(test_support::WaitUntil([&] {
        for (auto& start : starts) {
          if (!WaitsForALock(start->pid())) return false;
        }
        return true;
      })) << "every start waits for the update";
      holder->Kill();
    }
    ExpectExactlyOneClient(starts, installation);
    if (afterAnUpdate) {
      // Each start that waited says what happened: the hold went and its program stayed.
      const std::string logs = installation.Logs();
      EXPECT_NE(logs.find("the client program is the one it started from"), std::string::npos) << logs;
      EXPECT_EQ(logs.find("the repair changed"), std::string::npos) << logs;
    }
    if (HasFailure()) return;
  }
}

// An update cut after it put the package's messaging library in place and before its
// client program: the next start is the old client program, which the loader started
// with the new library. Its repair undoes the update under it, and it begins again from
// the installed files: the old client with the old library.
TEST_F(OneClient, AStartAfterAnInstallCutBeforeItsClientRunsOnlyInstalledFiles) {
  const std::string marker = "\nrelease of the update\n";
  const auto stage = [&](const Installation& installation) {
    const std::string staging = installation.File("download/unpacked/");
    fs::create_directories(staging + "resources");
    WriteFile(installation.File("download/kelvora.zip"), "zip bytes");
    // The loader ignores what follows an ELF file's last section: new files that run.
    WriteFile(staging + "kelvora", ReadFile(installation.File("kelvora")) + marker);
    fs::permissions(staging + "kelvora", fs::perms::owner_all);
    WriteFile(staging + "libquorlin.so", ReadFile(installation.File("libquorlin.so")) + marker);
    WriteFile(staging + "resources/release.txt", "the update");
  };
  // A run nobody kills, traced: each call that changes the installation.
  Installation counted;
  stage(counted);
  test_support::TempDirectory files;
  Child tracedRun({NOVASEL_INSTALL_HELPER, "install", counted.dir(), "20241224"},
                  {"LD_PRELOAD=" NOVASEL_KILL_AT_CALL, "KILL_AT_CALL=0", "KILL_AT_CALL_ROOT=" + counted.dir(),
                   "KILL_AT_CALL_TRACE=" + files.File("trace")});
  const int status = tracedRun.Wait();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << counted.Logs();
  long firstLibrary = 0;
  long clientProgram = 0;
  std::istringstream trace(ReadFile(files.File("trace")));
  for (std::string line; std::getline(trace, line);) {
    std::istringstream fields(line);
    long number = 0;
    std::string call, path;
    fields >> number >> call >> path;
    if (call != "rename") continue;
    if (path == "libquorlin.so" && firstLibrary == 0) firstLibrary = number;
    if (path == "kelvora") clientProgram = number;
  }
  ASSERT_GT(firstLibrary, 0) << ReadFile(files.File("trace"));
  ASSERT_GT(clientProgram, firstLibrary) << ReadFile(files.File("trace"));

  // Killed before each call after the library's rename, up to the client program's.
  for (long call = firstLibrary + 1; call <= clientProgram; ++call) {
    SCOPED_TRACE("the install killed before its call " + std::to_string(call));
    Installation installation;
    const std::string oldLibrary = ReadFile(installation.File("libquorlin.so"));
    const std::string oldClient = ReadFile(installation.File("kelvora"));
    stage(installation);
    Child cut({NOVASEL_INSTALL_HELPER, "install", installation.dir(), "20241224"},
              {"LD_PRELOAD=" NOVASEL_KILL_AT_CALL, "KILL_AT_CALL=" + std::to_string(call),
               "KILL_AT_CALL_ROOT=" + installation.dir()});
    const int killed = cut.Wait();
    ASSERT_TRUE(WIFSIGNALED(killed) && WTERMSIG(killed) == SIGKILL);
    ASSERT_EQ(ReadFile(installation.File("libquorlin.so")), oldLibrary + marker) << "the new library is in place";

    ClientProcess client(installation, true);
    const std::string window = WaitForVisibleWindow(client.pid(), "LoginForm", kStartTimeout);
    ASSERT_FALSE(window.empty()) << client.Stderr() << installation.Logs();
    EXPECT_EQ(MappedFilesNoLongerInstalled(client.pid(), fs::canonical(installation.dir()).string() + "/"),
              std::vector<std::string>{})
        << installation.Logs();
    EXPECT_EQ(ReadFile(installation.File("libquorlin.so")), oldLibrary) << "the update is undone";
    EXPECT_EQ(ReadFile(installation.File("kelvora")), oldClient);
    EXPECT_FALSE(fs::exists(installation.File("download")));
    EXPECT_NE(installation.Logs().find("the repair changed files of the installation"), std::string::npos);
    ASSERT_TRUE(RequestWindowClose(window));
    EXPECT_EQ(client.WaitForExit(kStartTimeout), 0) << client.Stderr();
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace client_test
