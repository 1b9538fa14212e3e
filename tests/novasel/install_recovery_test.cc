// The kill-point tables: an update is killed (SIGKILL, as a crash or power loss ends it)
// just before each of its calls that change the installation, one after another, by a
// preloaded interposer (kill_at_call.cc), at the numbers of a run nobody killed; then the
// next start repairs it: the real updater program
// started again, or the client started as a user starts it. Three roads are swept: the
// install; a failed install and its rollback (a rename the interposer fails); the health
// check of a new client that does not come up and the rollback it leads to. Every row
// must end in the complete old or the complete new installation that runs, with the
// user's settings kept and nothing of the update left waiting. The pre-flight and the
// journal's creation are swept once more with the journal cut as a power loss leaves it,
// for a package whose client runs and one whose client does not: none may be installed
// without its backup and a pending health check. The damaged-journal table then spoils
// the journal of an install killed half-way in every way a disk can: a repair either
// ends whole or, where the journal binds no plan, keeps everything as it is.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "novasel/modules/install/client_process.h"
#include "novasel/modules/install/install_journal.h"
#include "support/tier.h"
#include "support/wait.h"
#include "novasel/modules/install/install_plan.h"
#include "novasel/modules/install/install_repair.h"
#include "novasel/modules/install/install_state.h"
#include "novasel/modules/install/install_transaction.h"
#include "novasel/modules/install/program_check.h"
#include "novasel/modules/logic/installer.h"
#include "support/private_display.h"
#include "support/wait.h"
#include "test_support.h"
#include "update_site.h"

extern char** environ;

namespace novasel {
namespace {

namespace fs = std::filesystem;
using novasel_test::Exists;
using novasel_test::Library;
using novasel_test::ReadFile;
using novasel_test::TempDir;
using novasel_test::TreeState;
using novasel_test::WriteFile;

// The folders of the tables' installations, in memory where the system has a memory file
// system. A kill leaves what the process wrote in the page cache, so a row sees the same
// on any file system; but each install syncs its files and its file system (syncfs)
// again and again, and on a disk that other work shares a sync waits for all of that
// work's writes.
const std::string& TablesParent() {
  static const std::string parent = [] {
    struct statfs info {};
    if (::statfs("/dev/shm", &info) == 0 && info.f_type == TMPFS_MAGIC && ::access("/dev/shm", W_OK) == 0) {
      return std::string("/dev/shm");
    }
    return fs::temp_directory_path().string();
  }();
  return parent;
}

// A fresh folder there: each installation is one, and the programs they link.
class TableDir : public TempDir {
 public:
  TableDir() : TempDir(TablesParent()) {}
};

constexpr char kStamp[] = "20241224";
constexpr char kSettings[] = "[setting]\nserver=our.own.server\n";
// The release's copy: the user's value stays, its new key joins it.
constexpr char kPackageSettings[] = "[setting]\nserver=production\nchannel=stable\n";
constexpr char kMergedSettings[] = "[setting]\nserver=our.own.server\nchannel=stable\n";
// Whatever a helper starts ends as soon as its window is up.
constexpr char kQuickClients[] = "KELVORA_FAKE_CLIENT_QUICK=1";

// Starts a program with extra environment variables (and without those `drop` names, the
// kill interposer and its settings); its pid, or -1.
pid_t Start(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
            const std::vector<std::string>& drop = {}) {
  std::vector<std::string> prefixes{"LD_PRELOAD=", "KILL_AT_CALL"};
  for (const std::string& name : drop) prefixes.push_back(name + "=");
  return novasel_test::StartProgram(argv, extraEnv, prefixes);
}

// Runs it to its end; its wait status.
int Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
          const std::vector<std::string>& drop = {}) {
  const pid_t pid = Start(argv, extraEnv, drop);
  if (pid < 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

bool KilledBySigkill(int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }

// The client as the installation had it: the stand-in client with its release marked
// after it (a loader ignores what follows the program), in the temporary folders' file
// system so each installation gets a hard link of it.
const std::string& OldClient() {
  static const TableDir folder;
  static const std::string program = [] {
    const std::string path = folder / "kelvora";
    WriteFile(path, ReadFile(NOVASEL_FAKE_CLIENT) + "release 1.4.7.0", 0755);
    return path;
  }();
  return program;
}

// The real updater, copied once into the temporary folders' file system: each
// installation gets a hard link of it. Without its debugging sections, as a release
// ships it: they are nearly all of the build's megabytes, and each row's backup copies
// the program.
const std::string& UpdaterProgram() {
  static const TableDir folder;
  static const std::string program = [] {
    const std::string path = folder / "Novasel";
    if (novasel_test::RunProgram({"/usr/bin/strip", "--strip-debug", "-o", path, KELVORA_DIST_DIR "/Novasel"}) != 0) {
      fs::copy_file(KELVORA_DIST_DIR "/Novasel", path, fs::copy_options::overwrite_existing);
    }
    return path;
  }();
  return program;
}

// With `realUpdater` false the installation's updater is a small program: only a
// repair by the updater's start needs the real one (whose megabytes each backup copies).
void MakeInstallation(const std::string& root, bool realUpdater = true) {
  fs::create_hard_link(OldClient(), root + "/kelvora");
  if (realUpdater) {
    fs::create_hard_link(UpdaterProgram(), root + "/Novasel");
  } else {
    WriteFile(root + "/Novasel", ReadFile("/bin/true"), 0755);
  }
  WriteFile(root + "/libquorlin.so", "old library");
  WriteFile(root + "/config.ini", kSettings);
  WriteFile(root + "/serverca.pem", "our CA");
  WriteFile(root + "/notes-of-the-user.txt", "a file only the user has");
  WriteFile(root + "/cef/ext.so", "engine extension");
  WriteFile(root + "/logs/log.log", "log lines");
  for (int i = 0; i < 4; ++i) WriteFile(root + "/resources/skin" + std::to_string(i) + ".xml", "old skin");
}

void StagePackage(const std::string& root, const std::string& client = NOVASEL_FAKE_CLIENT) {
  const std::string staging = root + "/download/unpacked/";
  WriteFile(root + "/download/kelvora.zip", "zip bytes");
  fs::create_directories(staging);
  fs::copy_file(client, staging + "kelvora");
  WriteFile(staging + "Novasel", ReadFile("/bin/true"), 0755);
  WriteFile(staging + "libquorlin.so", Library("new library"));
  WriteFile(staging + "config.ini", kPackageSettings);
  for (int i = 0; i < 4; ++i) WriteFile(staging + "resources/skin" + std::to_string(i) + ".xml", "new skin");
  WriteFile(staging + "resources/lang/zh_CN/gdstrings.ini", "new strings");
}

void Empty(const std::string& root) {
  for (const auto& entry : fs::directory_iterator(root)) fs::remove_all(entry.path());
}

// A client a helper started (the old one, after a rollback) may still be ending. Each
// look reads every process's entry in /proc: looked at every few milliseconds rather than
// at once again, so that the test takes no core from the processes it waits for.
void WaitForClientsToEnd(const std::string& root) {
  EXPECT_TRUE(test_support::Eventually([&] { return FindClientProcesses(InstallLayout(root)).empty(); },
                                       test_support::kStateDeadline, std::chrono::milliseconds(5)));
}

// One road of an update, run by the helper (install_helper.cc) in a process of its own.
struct Road {
  std::string name;
  std::vector<std::string> helperArgs;  // after the installation folder: the mode's own
  std::string mode;                     // "install" or "update"
  std::string client;                   // the package's client
  bool failRename = false;              // the install's rename of a skin fails
};

Road InstallRoad() { return {"install", {kStamp}, "install", NOVASEL_FAKE_CLIENT}; }

// The road's run in `root`, killed before its `call`-th call that changes the
// installation (0: never); with `countFile` it writes how many such calls it made, and
// which one failed, with `traceFile` each call as it is made.
int RunRoad(const Road& road, const std::string& root, long call, const std::string& countFile = "",
            const std::string& traceFile = "") {
  std::vector<std::string> env = {std::string("LD_PRELOAD=") + NOVASEL_KILL_AT_CALL,
                                  "KILL_AT_CALL=" + std::to_string(call), "KILL_AT_CALL_ROOT=" + root,
                                  kQuickClients};
  if (!countFile.empty()) env.push_back("KILL_AT_CALL_COUNT=" + countFile);
  if (!traceFile.empty()) env.push_back("KILL_AT_CALL_TRACE=" + traceFile);
  if (road.failRename) env.push_back("FAIL_RENAME_TO=" + root + "/resources/skin2.xml");
  std::vector<std::string> argv = {NOVASEL_INSTALL_HELPER, road.mode, root};
  argv.insert(argv.end(), road.helperArgs.begin(), road.helperArgs.end());
  return Spawn(argv, env);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A run of a road that nobody killed: how it ended, and each call it made that changes
// the installation, as the interposer traced it ("<number> <call> <path>"), and the one
// FAIL_RENAME_TO failed.
struct CountedRoad {
  int status = -1;
  std::vector<std::string> calls;
  long failedAt = 0;
  long size() const { return static_cast<long>(calls.size()); }
};

// Runs `road` to its end in `root` (made and staged by the caller).
CountedRoad CountRoad(const Road& road, const std::string& root) {
  const TableDir files;
  CountedRoad counted;
  counted.status = RunRoad(road, root, 0, files / "count", files / "trace");
  WaitForClientsToEnd(root);
  counted.calls = Lines(ReadFile(files / "trace"));
  std::istringstream counts(ReadFile(files / "count"));
  long calls = -1;
  counts >> calls >> counted.failedAt;
  EXPECT_EQ(calls, counted.size()) << "the trace holds every counted call";
  return counted;
}

// Runs `road` in `root`, to be killed before its `call`-th call. A table kills a road at
// the numbers of a counted run, so each run must make the same calls up to its kill
// point, however long it waits for other processes (the health check's polls): a run
// that differs, or ends first, fails with the first call in which it differs.
void RunKilledAt(const Road& road, const std::string& root, long call, const CountedRoad& counted) {
  const TableDir files;
  const int status = RunRoad(road, root, call, "", files / "trace");
  const std::vector<std::string> calls = Lines(ReadFile(files / "trace"));
  for (size_t i = 0; i < calls.size() && i < counted.calls.size(); ++i) {
    if (calls[i] != counted.calls[i]) {
      ADD_FAILURE() << "the run's calls differ from the counted run's: \"" << calls[i] << "\" where it made \""
                    << counted.calls[i] << "\"";
      return;
    }
  }
  EXPECT_TRUE(KilledBySigkill(status)) << "the run was not killed before call " << call << ": it made "
                                       << calls.size() << " calls, the counted run " << counted.size();
}

// A repair as a start makes it, with a runtime folder of its own and no display (a
// message box would wait for a user). The client may need a second start: when the
// kill came before a new client's first start, that start is the one that fails.
// With `again` false the client starts once only (a kept installation keeps its journal).
void RepairByStarting(const std::string& repairer, const std::string& root, const std::string& runtime,
                      bool again = true) {
  const std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + runtime};
  const std::vector<std::string> drop = {"DISPLAY", "XDG_RUNTIME_DIR"};
  if (repairer == "updater") {
    const int status = Spawn({root + "/Novasel", "not an offer"}, env, drop);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  } else {
    std::vector<std::string> clientEnv = env;
    clientEnv.push_back(kQuickClients);
    Spawn({root + "/kelvora"}, clientEnv, drop);
    if (again && Exists(InstallLayout(root).journalFile())) Spawn({root + "/kelvora"}, clientEnv, drop);
  }
  WaitForClientsToEnd(root);
}

// The installation as the user has it: every entry and its content, leaving out what
// the update process itself keeps beside it (backups, the lock files, the run marker, the
// programs' daily log files).
std::map<std::string, std::string> Installation(const std::string& root) {
  return TreeState(
      root,
      // The running updater's own program is never replaced (its new copy waits beside
      // it as "Novasel.new"), and is large: it is left out.
      [](const std::string& rel) {
        return rel.rfind("kelvora2", 0) == 0 || rel == ".novasel-install.lock" || rel == ".novasel-update.lock" ||
               rel == "client_ran.txt" || rel == "Novasel" || rel.rfind("logs/log_", 0) == 0;
      },
      // Programs by size and hash, so a failed comparison prints something readable.
      [](const std::string& content) {
        return content.size() < 256 ? content
                                    : std::to_string(content.size()) + " bytes, hash " +
                                          std::to_string(std::hash<std::string>()(content));
      });
}

class InstallRecoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeInstallation(old_.path());
    oldState_ = Installation(old_.path());
    // The complete new installation: an install that nobody interrupted, and its new
    // client's first start.
    MakeInstallation(reference_.path());
    StagePackage(reference_.path());
    ASSERT_EQ(RunRoad(install_, reference_.path(), 0), 0);
    novasel_test::StartClientAsUser(reference_.path());
    newState_ = Installation(reference_.path());
    ASSERT_NE(oldState_, newState_);
    ASSERT_EQ(newState_["config.ini"], kMergedSettings);
    ASSERT_FALSE(Exists(reference_.path() + "/download")) << "the new client confirms the update";
  }

  // The checks every row ends with; "old", "new", or "mixed".
  std::string Check(const std::string& root) {
    const auto state = Installation(root);
    EXPECT_FALSE(Exists(root + "/download")) << "nothing of the update waits for a later start";
    for (const auto& entry : fs::directory_iterator(root)) {
      EXPECT_EQ(entry.path().filename().string().rfind("Novasel.handoff-", 0), std::string::npos);
    }
    const std::string settings = ReadFile(root + "/config.ini");
    EXPECT_TRUE(settings == kSettings || settings == kMergedSettings) << settings;
    std::string why;
    EXPECT_TRUE(CheckRunnableProgram(root + "/kelvora", why)) << why;
    if (state == oldState_) {
      EXPECT_FALSE(Exists(root + "/kelvora" + kStamp)) << "a rolled-back attempt's backup goes";
      return "old";
    }
    if (state == newState_) return "new";
    std::string differences;
    for (const auto* reference : {&oldState_, &newState_}) {
      differences += reference == &oldState_ ? "\nagainst the old:" : "\nagainst the new:";
      for (const auto& [path, content] : state) {
        const auto it = reference->find(path);
        if (it == reference->end() || it->second != content) differences += " " + path;
      }
      for (const auto& [path, content] : *reference) {
        if (!state.count(path)) differences += " -" + path;
      }
    }
    ADD_FAILURE() << "a mixed installation" << differences;
    return "mixed";
  }

  // The road's calls, counted in a run nobody kills.
  CountedRoad Count(const Road& road, bool realUpdater) {
    TableDir dir;
    MakeInstallation(dir.path(), realUpdater);
    StagePackage(dir.path(), road.client);
    return CountRoad(road, dir.path());
  }

  // Kills `road` before calls first, first + step, ... and its last one (of its counted
  // run); the next start of `repairer` repairs each. The ends reached, by name.
  std::map<std::string, int> Sweep(const Road& road, const CountedRoad& counted, const std::string& repairer,
                                   long first, long step);

  // Kills `road`, whose package's client fails, before each of its calls, and repairs
  // each by starting the client as a user does (a second time when the first leaves
  // the journal). The ends reached, by name: "old", "mixed", "unrunnable" (the failing
  // client in place, the update given up on) and "left to the updater" (a failing
  // client in place whose start-up never runs: the updater's next start, which watches
  // it, ends that row instead). The installations hold the real updater, for such rows;
  // `counted` is counted so.
  std::map<std::string, int> FailingClientSweep(const Road& road, const CountedRoad& counted);

  // A power cut may keep a later removal and lose an earlier one unless their folder is
  // synced between. In the counted road, once it clears its download: the journal goes
  // only after a sync of the download folder that follows the mark of replacements'
  // removal, and the mark only after one that follows the removal of the package and of
  // the copy of the journal's binding (with which a repair would read nothing as replaced).
  void ExpectDownloadClearedInOrder(const CountedRoad& counted);

  // The first kill point of `road` from which on `holds` holds for the installation the
  // kill leaves (found by bisection); `root` is left killed there.
  long FirstKillPointWhere(const Road& road, const CountedRoad& counted, bool realUpdater, const std::string& root,
                           const std::function<bool(const std::string& root)>& holds);
  // Kills `road` before each call from the first to `last`, and where a journal (or its
  // temporary file) is left, also as a power loss would leave it: cut to 0, 100 and 300
  // bytes. The next start of `repairer` repairs each. The ends reached, by name: "old",
  // "new" (with the update's backup), "new without backup" and "unrunnable" (the
  // package's client in place when it cannot run).
  std::map<std::string, int> PowerLossSweep(const Road& road, const CountedRoad& counted, const std::string& repairer,
                                            long last);

  Road install_ = InstallRoad();
  TableDir old_;
  TableDir reference_;
  std::map<std::string, std::string> oldState_;
  std::map<std::string, std::string> newState_;
};

std::map<std::string, int> InstallRecoveryTest::Sweep(const Road& road, const CountedRoad& counted,
                                                      const std::string& repairer, long first, long step) {
  const long last = counted.size();
  std::printf("%s: kills before calls %ld to %ld, every %ld, repaired by the %s\n", road.name.c_str(), first, last,
              step, repairer.c_str());
  std::map<std::string, int> ends;
  TableDir dir;
  TableDir runtime;
  const std::string root = dir.path();
  const bool byUpdater = repairer == "updater";
  for (long call = first; call <= last; call = call == last ? last + 1 : std::min(call + step, last)) {
    SCOPED_TRACE(road.name + ", " + repairer + " after a kill before call " + std::to_string(call) + " of " +
                 std::to_string(last));
    Empty(root);
    MakeInstallation(root, byUpdater);
    StagePackage(root, road.client);
    RunKilledAt(road, root, call, counted);
    WaitForClientsToEnd(root);
    RepairByStarting(repairer, root, runtime.path());
    ++ends[Check(root)];
    if (HasFailure()) break;
  }
  EXPECT_EQ(ends["mixed"], 0);
  return ends;
}

std::map<std::string, int> InstallRecoveryTest::FailingClientSweep(const Road& road, const CountedRoad& counted) {
  const long last = counted.size();
  std::printf("%s: kills before calls 1 to %ld, repaired by starting the client\n", road.name.c_str(), last);
  std::map<std::string, int> ends;
  TableDir dir;
  TableDir runtime;
  const std::string root = dir.path();
  const std::string packageClient = ReadFile(road.client);
  for (long call = 1; call <= last; ++call) {
    SCOPED_TRACE(road.name + ", the client started after a kill before call " + std::to_string(call) + " of " +
                 std::to_string(last));
    Empty(root);
    MakeInstallation(root);
    StagePackage(root, road.client);
    RunKilledAt(road, root, call, counted);
    WaitForClientsToEnd(root);
    const bool oldProgram = ReadFile(root + "/kelvora") != packageClient;
    RepairByStarting("client", root, runtime.path());
    if (!oldProgram && ReadFile(root + "/kelvora") == packageClient && Exists(InstallLayout(root).journalFile())) {
      // Its start-up never ran, so the update waits in its journal for the updater.
      ++ends["left to the updater"];
      RepairByStarting("updater", root, runtime.path());
    }
    std::string end = ReadFile(root + "/kelvora") == packageClient ? "unrunnable" : Check(root);
    if (oldProgram && end != "old") ADD_FAILURE() << "the old client program was in place; the row ends " << end;
    ++ends[end];
    if (HasFailure()) break;
  }
  for (const auto& [end, rows] : ends) std::printf("  %s: %d\n", end.c_str(), rows);
  EXPECT_EQ(ends["mixed"], 0);
  EXPECT_EQ(ends["unrunnable"], 0);
  return ends;
}

void InstallRecoveryTest::ExpectDownloadClearedInOrder(const CountedRoad& counted) {
  // The last call before `before` that is `call` (its name and path), or -1.
  auto lastBefore = [&](const std::string& call, long before) {
    for (long i = before - 1; i >= 0; --i) {
      const std::string& line = counted.calls[static_cast<size_t>(i)];
      if (line.size() > call.size() && line.compare(line.find(' ') + 1, std::string::npos, call) == 0) return i;
    }
    return -1L;
  };
  const long journal = lastBefore("unlink download/install.journal", counted.size());
  ASSERT_GE(journal, 0) << "the road does not clear its download";
  const long mark = lastBefore("unlink download/replacing", journal);
  ASSERT_GE(mark, 0);
  EXPECT_GT(lastBefore("fsync download", journal), mark) << "the folder is synced between the mark and the journal";
  const long named = std::max(lastBefore("unlink download/kelvora.zip", mark),
                              lastBefore("unlink download/install.binding", mark));
  ASSERT_GE(named, 0);
  EXPECT_GT(lastBefore("fsync download", mark), named)
      << "the folder is synced between the package and the copy of the binding, and the mark";
}

long InstallRecoveryTest::FirstKillPointWhere(const Road& road, const CountedRoad& counted, bool realUpdater,
                                              const std::string& root,
                                              const std::function<bool(const std::string& root)>& holds) {
  auto killAt = [&](long call) {
    Empty(root);
    MakeInstallation(root, realUpdater);
    StagePackage(root, road.client);
    RunKilledAt(road, root, call, counted);
    return holds(root);
  };
  long low = 1;
  long high = counted.size();
  while (low < high) {
    const long middle = (low + high) / 2;
    if (killAt(middle)) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  killAt(low);
  return low;
}

std::map<std::string, int> InstallRecoveryTest::PowerLossSweep(const Road& road, const CountedRoad& counted,
                                                               const std::string& repairer, long last) {
  std::printf("%s: kills before calls 1 to %ld, with the journal cut as a power loss would, repaired by the %s\n",
              road.name.c_str(), last, repairer.c_str());
  std::map<std::string, int> ends;
  TableDir dir;
  TableDir runtime;
  const std::string root = dir.path();
  const InstallLayout layout(root);
  const std::string journals[] = {layout.journalFile(), InstallJournal::TemporaryPath(layout.journalFile())};
  const bool byUpdater = repairer == "updater";
  const std::string packageClient = ReadFile(road.client);
  for (long call = 1; call <= last; ++call) {
    // Whether the kill leaves a journal (or its temporary file) for a power loss to cut:
    // the same at each kill at this call, as the road's calls are.
    bool journalLeft = false;
    // -1: the kill alone.
    for (const long cut : {-1L, 0L, 100L, 300L}) {
      if (cut >= 0 && !journalLeft) break;
      SCOPED_TRACE(road.name + ", " + repairer + " after a kill before call " + std::to_string(call) +
                   (cut < 0 ? "" : ", the journal cut to " + std::to_string(cut) + " bytes"));
      Empty(root);
      MakeInstallation(root, byUpdater);
      StagePackage(root, road.client);
      RunKilledAt(road, root, call, counted);
      WaitForClientsToEnd(root);
      for (const std::string& journal : journals) {
        if (!Exists(journal)) continue;
        journalLeft = true;
        if (cut >= 0) {
          fs::resize_file(journal, std::min<uintmax_t>(fs::file_size(journal), static_cast<uintmax_t>(cut)));
        }
      }
      RepairByStarting(repairer, root, runtime.path());
      std::string end;
      if (road.client != std::string(NOVASEL_FAKE_CLIENT) && ReadFile(root + "/kelvora") == packageClient) {
        end = "unrunnable";
      } else {
        end = Check(root);
        if (end == "new" && !Exists(root + "/kelvora" + kStamp)) end = "new without backup";
      }
      ++ends[end];
      if (HasFailure()) return ends;
    }
  }
  EXPECT_EQ(ends["mixed"], 0);
  EXPECT_EQ(ends["new without backup"], 0);
  EXPECT_EQ(ends["unrunnable"], 0);
  return ends;
}

// The tables swept for each road of the repair, the client's start and the updater's,
// each a test of its own: a table is long, and its two halves run side by side.
class InstallRecoveryByRepairerTest : public InstallRecoveryTest,
                                      public ::testing::WithParamInterface<const char*> {
 protected:
  std::string repairer() const { return GetParam(); }
  bool byUpdater() const { return repairer() == "updater"; }

  // The pre-flight and the journal's creation of `road`, killed and cut (below).
  void ExpectNothingInstalledBeforeTheJournalIsWhole(const Road& road) {
    const CountedRoad counted = Count(road, byUpdater());
    // Past the journal's rename and the copy of its binding, into the backup.
    TableDir dir;
    const long last = FirstKillPointWhere(road, counted, byUpdater(), dir.path(), [](const std::string& root) {
                        return Exists(root + "/kelvora" + kStamp);
                      }) + 4;
    const auto ends = PowerLossSweep(road, counted, repairer(), last);
    EXPECT_GT(ends.count("old") ? ends.at("old") : 0, 0);
    EXPECT_EQ(ends.count("new"), 0u) << "nothing was replaced before the journal was whole";
  }
};

INSTANTIATE_TEST_SUITE_P(RepairedBy, InstallRecoveryByRepairerTest, ::testing::Values("client", "updater"),
                         [](const ::testing::TestParamInfo<const char*>& repairer) { return std::string(repairer.param); });

// The pre-flight (the package's check) and the creation of the journal, killed at every
// call and with the journal cut as a power loss leaves it, for a package whose client
// runs and one whose client cannot run from the installation: no repair installs a
// package without its backup and a pending health check, so every row ends in the old
// installation.
TEST_P(InstallRecoveryByRepairerTest, AKillOrPowerLossBeforeTheJournalIsWholeInstallsNothing) {
  ExpectNothingInstalledBeforeTheJournalIsWhole(install_);
}

TEST_P(InstallRecoveryByRepairerTest, AKillOrPowerLossBeforeTheJournalIsWholeInstallsNoUnrunnableClient) {
  ExpectNothingInstalledBeforeTheJournalIsWhole(
      {"a package whose client cannot run", {kStamp}, "install", NOVASEL_FAILING_START});
}

// Every call's kill of an install is repaired by the client's start (in two tests, odd
// and even calls, so that each keeps well inside the test time limit on a loaded
// machine); every third call's by the updater's start, a start of the real program each.
TEST_F(InstallRecoveryTest, AKillAtEveryThirdCallOfAnInstallIsRepairedByTheUpdatersStart) {
  const CountedRoad counted = Count(install_, true);
  ASSERT_GT(counted.size(), 50) << "the interposer sees the install's calls";
  const auto ends = Sweep(install_, counted, "updater", 1, 3);
  EXPECT_GT(ends.at("old"), 0);
  EXPECT_GT(ends.at("new"), 0);
}

TEST_F(InstallRecoveryTest, AKillAtEveryOddCallOfAnInstallIsRepairedByTheClientsStart) {
  const auto ends = Sweep(install_, Count(install_, false), "client", 1, 2);
  EXPECT_GT(ends.at("old"), 0);
  EXPECT_GT(ends.at("new"), 0);
}

TEST_F(InstallRecoveryTest, AKillAtEveryEvenCallOfAnInstallIsRepairedByTheClientsStart) {
  const auto ends = Sweep(install_, Count(install_, false), "client", 2, 2);
  EXPECT_GT(ends.at("old"), 0);
  EXPECT_GT(ends.at("new"), 0);
}

// The old client program's undo of an install cut short half-way, killed at every call:
// the next start of the client finishes it, and the old installation comes back whole,
// without the update's backup.
TEST_F(InstallRecoveryTest, AKillAtEveryCallOfTheOldClientsUndoIsRepairedByItsNextStart) {
  const Road install{"the install of a client that exits at once", {kStamp}, "install", NOVASEL_FAILING_RUN};
  const Road undo{"the old client's undo of it", {}, "repair", NOVASEL_FAILING_RUN};
  TableDir dir;
  TableDir runtime;
  const std::string root = dir.path();
  const CountedRoad installed = Count(install, false);
  auto halfWay = [](const std::string& at) { return ReadFile(at + "/libquorlin.so") == Library("new library"); };
  const long killed = FirstKillPointWhere(install, installed, false, root, halfWay);
  ASSERT_TRUE(halfWay(root) && Exists(InstallLayout(root).stagingDir() + "kelvora")) << "no kill point half-way";
  auto killedInstall = [&] {
    Empty(root);
    MakeInstallation(root, false);
    StagePackage(root, install.client);
    RunKilledAt(install, root, killed, installed);
  };
  killedInstall();
  const CountedRoad counted = CountRoad(undo, root);
  ASSERT_EQ(counted.status, 0) << "the old client undoes the install";
  ASSERT_GT(counted.size(), 10);
  EXPECT_EQ(Check(root), "old");
  std::printf("%s: kills before calls 1 to %ld, repaired by starting the client\n", undo.name.c_str(), counted.size());
  for (long call = 1; call <= counted.size(); ++call) {
    SCOPED_TRACE(undo.name + ", the client started after a kill before call " + std::to_string(call));
    killedInstall();
    RunKilledAt(undo, root, call, counted);
    RepairByStarting("client", root, runtime.path());
    EXPECT_EQ(Check(root), "old");
    if (HasFailure()) break;
  }
}

// The install of a package whose new client fails, killed at every call and repaired by
// the client's start: the old client program, while it is in place, undoes the install
// (nothing would watch the new client it could hand over to), so none of those rows
// ends with the failing client installed. A new client whose start-up runs takes part in
// its own health check: its second start undoes the update it did not pass. One that
// ends before its start-up can do nothing; its update stays in the journal, and the
// updater's start, which watches the new client, undoes it.
TEST_F(InstallRecoveryTest, AKillAtEveryCallOfAnInstallOfAClientThatFailsAfterItsStartUpIsRepairedByTheClientsStart) {
  const Road road{"a package whose client fails after its start-up", {kStamp}, "install", NOVASEL_FAILING_START};
  auto ends = FailingClientSweep(road, Count(road, true));
  EXPECT_GT(ends["old"], 0);
  EXPECT_EQ(ends.count("left to the updater"), 0u);
}

TEST_F(InstallRecoveryTest, AKillAtEveryCallOfAnInstallOfAClientThatCannotRunIsRepairedByTheClientsStart) {
  const Road road{"a package whose client exits at once", {kStamp}, "install", NOVASEL_FAILING_RUN};
  auto ends = FailingClientSweep(road, Count(road, true));
  EXPECT_GT(ends["old"], 0);
  EXPECT_GT(ends["left to the updater"], 0) << "no kill after the client program was put in place";
}

// An install whose rename of a skin fails (an I/O error) rolls back: a kill at every
// call from the failure on. Before the rollback is recorded a repair may still complete
// the install; after it, the old installation comes back.
TEST_P(InstallRecoveryByRepairerTest, AKillAtEveryCallOfAFailedInstallsRollbackIsRepaired) {
  Road failing = install_;
  failing.name = "a failed install";
  failing.failRename = true;
  const CountedRoad counted = Count(failing, byUpdater());
  ASSERT_GT(counted.failedAt, 0) << "the rename of the skin did not fail";
  ASSERT_GT(counted.size(), counted.failedAt + 10) << "no rollback after the failure";
  const auto ends = Sweep(failing, counted, repairer(), counted.failedAt + 1, 1);
  EXPECT_GT(ends.count("old") ? ends.at("old") : 0, 0);
  ExpectDownloadClearedInOrder(counted);
}

// The health check of a new client that passes its check mode but ends before its first
// window: the update is undone and the old client started. A kill at every call from
// the install's record that it is done (the clearing of its download, the health check
// and its undo) ends in the old installation.
TEST_P(InstallRecoveryByRepairerTest, AKillAtEveryCallOfAHealthChecksRollbackIsRepaired) {
  const Road installOnly{"its install", {kStamp}, "install", NOVASEL_FAILING_START};
  const Road update{"an update whose client does not come up", {kStamp, "60000"}, "update", NOVASEL_FAILING_START};
  const CountedRoad installed = Count(installOnly, byUpdater());
  const CountedRoad counted = Count(update, byUpdater());
  ASSERT_GT(counted.size(), installed.size() + 10) << "no rollback after the install";
  ASSERT_TRUE(std::equal(installed.calls.begin(), installed.calls.end(), counted.calls.begin()))
      << "the update begins with the install's calls";
  // The journal's last record of the install is written: killed from its sync on.
  const std::string journalWrite = " write download/install.journal";
  auto writesTheJournal = [&](const std::string& call) {
    return call.size() > journalWrite.size() &&
           call.compare(call.size() - journalWrite.size(), journalWrite.size(), journalWrite) == 0;
  };
  long recorded = installed.size();
  while (recorded > 0 && !writesTheJournal(installed.calls[recorded - 1])) --recorded;
  ASSERT_GT(recorded, 0) << "the install wrote no journal record";
  const auto ends = Sweep(update, counted, repairer(), recorded + 1, 1);
  EXPECT_EQ(ends.count("new"), 0u);
}

// Where the install the damaged-journal table starts from was killed, and its package.
struct DamagedJournalPoint {
  const char* name;
  const char* client;  // the package's client
  // Killed at the first call after which this holds, and holds on (a kill point found
  // by bisection).
  std::function<bool(const std::string& root)> reached;
};

// The journal of an install killed with the backup done and files replaced, damaged as a
// torn write, a bad sector or a stray copy would leave it, or missing.
class DamagedJournalTest : public InstallRecoveryTest, public ::testing::WithParamInterface<DamagedJournalPoint> {
 protected:
  void SetUp() override {
    InstallRecoveryTest::SetUp();
    if (HasFatalFailure()) return;
    const InstallLayout layout(root());
    const Road road{"the install", {kStamp}, "install", GetParam().client};
    FirstKillPointWhere(road, Count(road, true), true, root(), GetParam().reached);
    ASSERT_TRUE(GetParam().reached(root())) << "no kill point where the install is " << GetParam().name;
    ASSERT_TRUE(Exists(layout.replacingMarker()));
    ASSERT_EQ(InstallJournal::Read(layout.journalFile()).back().word, "install") << "the install is unfinished";
    journal_ = ReadFile(layout.journalFile());
    fs::copy(root(), snapshot_.path(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  }

  std::string root() const { return dir_.path(); }
  bool failingClient() const { return GetParam().client != std::string(NOVASEL_FAKE_CLIENT); }

  // Every entry below the installation folder, the download and the backups included
  // (but the lock file, the stand-in client's mark and the programs' logs), by its
  // inode, size and time: a repair that renames, links, writes or removes shows. Read
  // from the file system's records alone, so a row stays quick.
  std::map<std::string, std::string> Everything() const {
    std::map<std::string, std::string> entries;
    for (auto it = fs::recursive_directory_iterator(root()); it != fs::recursive_directory_iterator(); ++it) {
      const std::string rel = fs::relative(it->path(), root()).string();
      if (rel == ".novasel-install.lock" || rel == ".novasel-update.lock" || rel == "client_ran.txt" ||
          rel.rfind("logs", 0) == 0) {
        continue;
      }
      struct stat info {};
      ::lstat(it->path().c_str(), &info);
      entries[rel] = std::to_string(info.st_ino) + " " + std::to_string(info.st_size) + " " +
                     std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
    }
    return entries;
  }

  // The killed installation again, at the same place (the journal is bound to it), with
  // `journal` as its journal (none when it is missing).
  // Files as hard links of the snapshot's: a repair renames, links and unlinks, but
  // never writes into a file it did not create; the journal is a file of its own.
  void Restore(const std::optional<std::string>& journal) {
    Empty(root());
    fs::copy(snapshot_.path(), root(),
             fs::copy_options::recursive | fs::copy_options::copy_symlinks | fs::copy_options::create_hard_links);
    const std::string path = InstallLayout(root()).journalFile();
    fs::remove(path);
    if (journal) WriteFile(path, *journal);
  }

  std::string Record(const JournalRecord& record) {
    TableDir scratch;
    const auto journal = InstallJournal::Create(scratch / "j", {record});
    return journal ? ReadFile(scratch / "j") : "";
  }

  TableDir dir_;
  TableDir snapshot_;
  std::string journal_;
};

// A journal that binds no plan, or none at all, installs nothing: files were replaced
// (the mark says so) and nothing tells which, so everything is kept as it is and the
// user told; a package's client is never kept without its health check. A journal that
// binds its plan ends whole.
TEST_P(DamagedJournalTest, EveryDamageEndsInAWholeInstallationWithTheSettingsKept) {
  ASSERT_FALSE(journal_.empty());
  std::vector<std::pair<std::string, std::optional<std::string>>> rows;
  for (size_t cut = 0; cut < journal_.size(); ++cut) {
    rows.emplace_back("cut to " + std::to_string(cut) + " bytes", journal_.substr(0, cut));
  }
  const size_t install = journal_.find(" install\n");
  ASSERT_NE(install, std::string::npos);
  std::mt19937 random(21);
  for (size_t at : {size_t{0}, size_t{3}, size_t{9}, journal_.find('\n') / 2, journal_.find('\n') + 12, install - 3,
                    install + 2}) {
    std::string flipped = journal_;
    flipped[at] = static_cast<char>(flipped[at] ^ 0x01);
    rows.emplace_back("a flipped bit at " + std::to_string(at), flipped);
    std::string garbage = journal_;
    garbage[at] = '#';
    rows.emplace_back("a garbage byte at " + std::to_string(at), garbage);
  }
  std::string noise(journal_.size(), '\0');
  for (char& c : noise) c = static_cast<char>(random());
  rows.emplace_back("random bytes", noise);
  rows.emplace_back("empty", "");
  rows.emplace_back("a 64 MiB first line", std::string(64 << 20, 'a') + "\n" + journal_);
  const std::string rest = journal_.substr(journal_.find('\n') + 1);
  rows.emplace_back("bound to another installation folder",
                    Record({"begin", {std::string("kelvora") + kStamp, "/elsewhere/", "", "1"}}) + rest);
  rows.emplace_back("of another package (a stale journal)",
                    Record({"begin", {std::string("kelvora") + kStamp, root() + "/", "0123abcd", "1"}}) + rest);
  // The stale journal that once cost a user the settings: it says config.ini was added
  // and is being rolled back.
  rows.emplace_back("a stale rollback that added config.ini",
                    Record({"begin", {std::string("kelvora") + kStamp, root() + "/", "0123abcd", "1"}}) +
                        Record({"add", {"config.ini", "config.ini"}}) + Record({"install", {}}) +
                        Record({"rollback", {}}));
  rows.emplace_back("missing", std::nullopt);

  std::map<std::string, int> ends;
  const InstallLayout layout(root());
  for (const auto& [name, journal] : rows) {
    for (const Repairer repairer : {Repairer::kUpdater, Repairer::kClient}) {
      const bool byUpdater = repairer == Repairer::kUpdater;
      SCOPED_TRACE(name + (byUpdater ? ", repaired as the updater does" : ", repaired as the client does"));
      Restore(journal);
      const bool bound = ReadState(layout).planKnown;
      const auto before = Everything();
      const RepairResult result = RepairInstallation(layout, repairer, byUpdater, 0);
      if (!bound) {
        EXPECT_EQ(result.outcome, RepairResult::Outcome::kKept);
        EXPECT_EQ(Everything(), before) << "the installation, backup and download are kept as they are";
        ++ends["kept"];
        if (HasFailure()) return;
        continue;
      }
      EXPECT_NE(result.outcome, RepairResult::Outcome::kKept);
      // The start goes on: the updater checks the new client. A client whose repair put
      // the old client program back starts that one; one whose start this was is a
      // working new client, whose own window confirms the update, or a failing one,
      // which ends and is started again by the user.
      if (byUpdater) {
        FinishInterruptedHealthCheck(layout);
      } else if (result.clientReplaced || failingClient()) {
        novasel_test::StartClientAsUser(root());
      } else {
        ConfirmInstall(layout, 0);
      }
      WaitForClientsToEnd(root());
      ++ends[Check(root())];
      if (HasFailure()) return;
    }
  }
  for (const auto& [end, count] : ends) std::printf("  %s: %d\n", end.c_str(), count);
  EXPECT_EQ(ends["mixed"], 0);
  EXPECT_GT(ends["kept"], 0);
  EXPECT_GT(ends[failingClient() ? "old" : "new"], 0);

  // A sample through the real programs as they start.
  TableDir runtime;
  for (const size_t row : {size_t{0}, install, journal_.size() - 1, rows.size() - 1, rows.size() - 2, rows.size() - 5}) {
    for (const char* repairer : {"updater", "client"}) {
      SCOPED_TRACE(rows[row].first + ", repaired by starting the " + repairer);
      Restore(rows[row].second);
      if (!ReadState(layout).planKnown) {
        const auto before = Everything();
        RepairByStarting(repairer, root(), runtime.path(), false);
        EXPECT_EQ(Everything(), before);
        continue;
      }
      RepairByStarting(repairer, root(), runtime.path());
      EXPECT_NE(Check(root()), "mixed");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    KilledWhere, DamagedJournalTest,
    ::testing::Values(
        // Half-way: the new library in place, the client program (last) still waiting.
        DamagedJournalPoint{"half-way", NOVASEL_FAKE_CLIENT,
                            [](const std::string& root) {
                              return ReadFile(root + "/libquorlin.so") == Library("new library");
                            }},
        // Every file in place, the staging folder left empty, its health check not yet
        // recorded as pending; a package whose client fails, which only a health check
        // would find.
        DamagedJournalPoint{"in place", NOVASEL_FAILING_START,
                            [](const std::string& root) {
                              return !HoldsFiles(InstallLayout(root).stagingDir()) &&
                                     Exists(InstallLayout(root).journalFile());
                            }}),
    [](const ::testing::TestParamInfo<DamagedJournalPoint>& point) {
      return point.param.name == std::string("half-way") ? std::string("HalfWay") : std::string("EveryFileInPlace");
    });

// The package's check ends with the updater, with whatever it started: an updater killed
// while a check hangs leaves no process of the check behind, whichever process group or
// session the check's children went to.
TEST(PackageCheck, AKilledUpdaterLeavesNoCheckProcessBehind) {
  const struct {
    const char* name;
    const char* grandchild;  // KELVORA_HANGING_CHECK_GRANDCHILD (failing_client.cc)
    size_t processes;        // the check's processes once it hangs
  } rows[] = {
      {"a check alone", "", 1},
      {"a check with a child and a grandchild in its group", "group", 3},
      {"a check with a grandchild in a session of its own", "session", 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TableDir dir;
    const std::string root = dir.path();
    MakeInstallation(root, false);
    StagePackage(root, NOVASEL_FAILING_CHECK_HANG);
    const std::string ready = dir / "grandchild-ready";
    // The processes whose program is the client in the check folder: the check and the
    // processes it started, forks of it.
    const InstallLayout checkFolder(InstallLayout(root).checkDir());
    const pid_t updater = Start({NOVASEL_INSTALL_HELPER, "install", root, kStamp},
                                {std::string("KELVORA_HANGING_CHECK_GRANDCHILD=") + row.grandchild,
                                 "KELVORA_HANGING_CHECK_READY=" + ready});
    ASSERT_GT(updater, 0);
    EXPECT_TRUE(test_support::WaitUntil([&] {
      return (!*row.grandchild || Exists(ready)) && FindClientProcesses(checkFolder).size() == row.processes;
    })) << "the check did not start all its processes";
    ::kill(updater, SIGKILL);
    ::waitpid(updater, nullptr, 0);
    EXPECT_TRUE(test_support::WaitUntil([&] { return FindClientProcesses(checkFolder).empty(); }))
        << "a process of the check outlived the updater";
    for (const pid_t left : FindClientProcesses(checkFolder)) ::kill(left, SIGKILL);
  }
}

// Where a test's pictures for a person to look at go.
std::string ScreenPath(const std::string& name) {
  const fs::path screens = fs::path(KELVORA_BINARY_DIR) / "screens";
  fs::create_directories(screens);
  return (screens / name).string();
}

// The real client as a user starts it: from its installation folder, on a desktop of the
// test's own. Its window manager makes a message box the active window, as users see it.
class ClientStartAfterAKill : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    ASSERT_TRUE(display_.ok()) << "Xvfb or its window manager did not start";
    fs::copy(KELVORA_DIST_DIR, root(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // The user's settings: a server of their own (a closed loopback port: no test reaches
    // out of the machine).
    WriteFile(root() + "/config.ini", kUserSettings);
  }

  void TearDown() override {
    if (client_ <= 0) return;
    ::kill(client_, SIGTERM);
    test_support::Eventually([&] { return ::waitpid(client_, nullptr, WNOHANG) != 0; });
    ::kill(client_, SIGKILL);
    ::waitpid(client_, nullptr, 0);
  }

  std::string root() const { return dir_.path(); }

  void StartClient() {
    std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + runtime_.path(), "GSETTINGS_BACKEND=memory",
                                    "WEBKIT_DISABLE_COMPOSITING_MODE=1"};
    for (char** e = environ; *e; ++e) {
      const std::string entry(*e);
      if (entry.rfind("XDG_RUNTIME_DIR=", 0) != 0) env.push_back(entry);
    }
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = root() + "/kelvora";
    char* argv[] = {program.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, root().c_str());
    ASSERT_EQ(::posix_spawn(&client_, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
  }

  // The window titled `title` once it is on the screen and has the keyboard; 0 when it
  // does not come.
  unsigned long WaitForActiveWindow(const std::string& title) {
    unsigned long window = 0;
    test_support::Eventually([&] {
      const auto found = display_.FindByTitle(title);
      window = found.empty() ? 0 : found.front();
      return window != 0 && display_.ActiveWindow() == window;
    });
    return window;
  }

  static constexpr char kUserSettings[] = "[Server]\nProtocol=http\nBaseApiUri=127.0.0.1:9/web.api\n";
  test_support::PrivateDisplay display_{true};
  TempDir dir_;
  TempDir runtime_;
  pid_t client_ = 0;
};

KELVORA_TEST_TIER(ClientStartAfterAKill, kEndToEnd);

// An install killed with everything in place but the client program, then the old client
// started: it undoes the install rather than hand the installation over to a new client
// that nothing would watch, and its login window comes up on the installation before it,
// with nothing of the update left behind.
TEST_F(ClientStartAfterAKill, UndoesTheInstallAndShowsTheLoginWindow) {
  const std::string staging = root() + "/download/unpacked/";
  // Each run begins as the counted one did: the install lock's file is made anew too.
  auto stage = [&] {
    fs::remove(root() + "/.novasel-install.lock");
    fs::remove_all(root() + "/download");
    fs::remove_all(root() + "/resources/notes");
    for (const auto& entry : fs::directory_iterator(root())) {
      if (entry.path().filename().string().rfind("kelvora2", 0) == 0) fs::remove_all(entry.path());
    }
    WriteFile(root() + "/download/kelvora.zip", "zip bytes");
    fs::create_directories(staging);
    fs::copy_file(KELVORA_DIST_DIR "/kelvora", staging + "kelvora");
    fs::copy_file(KELVORA_DIST_DIR "/libquorlin.so", staging + "libquorlin.so");
    WriteFile(staging + "resources/notes/1.4.8.0.txt", "release notes");
  };
  stage();
  std::vector<PlanEntry> plan;
  std::string error;
  ASSERT_TRUE(MakeInstallPlan(InstallLayout(root()), plan, error)) << error;
  ASSERT_EQ(plan.back().target, "kelvora");

  // Killed with everything in place but the client program, which still waits: the
  // last kill point before its rename, found from the end of the install.
  const CountedRoad counted = CountRoad(InstallRoad(), root());
  ASSERT_EQ(counted.status, 0);
  for (long call = counted.size();; --call) {
    ASSERT_GT(call, 0);
    stage();
    RunKilledAt(InstallRoad(), root(), call, counted);
    ASSERT_FALSE(HasFailure());
    if (Exists(staging + "kelvora")) break;
  }
  ASSERT_TRUE(Exists(staging + "kelvora")) << "killed before the client program was replaced";
  ASSERT_EQ(ReadFile(root() + "/resources/notes/1.4.8.0.txt"), "release notes") << "the rest is in place";

  StartClient();
  const unsigned long login = WaitForActiveWindow("登录");
  display_.Screenshot(ScreenPath("e2e_undone_install_login.png"));
  EXPECT_NE(login, 0ul) << "the login window did not come up";
  EXPECT_FALSE(Exists(root() + "/resources/notes")) << "the update's files are gone";
  EXPECT_FALSE(Exists(root() + "/download")) << "nothing of the update waits for a later start";
  for (const auto& entry : fs::directory_iterator(root())) {
    EXPECT_NE(entry.path().filename().string().rfind("kelvora2", 0), 0u) << "the undone update's backup goes";
  }
  EXPECT_EQ(ReadFile(root() + "/config.ini"), kUserSettings);
}

// The mark of replacements without its journal: files may have been replaced and
// nothing tells which. The client keeps everything as it is and says so in a box that
// comes up first; Enter closes it, and the client goes on to its login window.
TEST_F(ClientStartAfterAKill, TellsTheUserWhenTheMarkOfReplacementsHasNoJournal) {
  const InstallLayout layout(root());
  WriteFile(layout.packageFile(), "zip bytes");
  WriteFile(layout.replacingMarker(), "");
  WriteFile(layout.stagingDir() + "resources/notes/1.4.8.0.txt", "release notes");
  fs::create_directories(layout.backupDir(kStamp));

  StartClient();
  const unsigned long box = WaitForActiveWindow("提示");
  display_.Screenshot(ScreenPath("e2e_kept_update_box.png"));
  ASSERT_NE(box, 0ul) << "no box told the user";
  ASSERT_TRUE(test_support::RunXdotool("key Return"));
  EXPECT_NE(WaitForActiveWindow("登录"), 0ul) << "the login window did not follow the box";
  EXPECT_TRUE(display_.FindByTitle("提示").empty());
  for (const std::string& kept : {layout.packageFile(), layout.replacingMarker(),
                                  layout.stagingDir() + "resources/notes/1.4.8.0.txt", layout.backupDir(kStamp)}) {
    EXPECT_TRUE(Exists(kept)) << kept << " is kept as it was";
  }
}

}  // namespace
}  // namespace novasel
