#include "update_site.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "support/wait.h"
#include "zip_builder.h"

namespace novasel_test {

namespace fs = std::filesystem;

// The file is read once per process; each call appends `release`, so Library("x") is the library's
// bytes followed by "x".
std::string Library(const std::string& release) {
  static const std::string library = ReadFile(NOVASEL_TEST_LIBRARY);
  return library + release;
}

// Built once, so every test compares against the same bytes.
const std::string& NewLibrary() {
  static const std::string library = Library("library of 1.4.8.0");
  return library;
}
const char kOldLibrary[] = "library of 1.4.7.0";
const std::string& NewUpdater() {
  static const std::string program = ReadFile("/bin/true");
  return program;
}
const char kUserSettings[] = "[setting]\nserver=our.own.server\nrememberLogin=1\n";

UpdateSite::UpdateSite(const std::string& resources, const std::string& updaterProgram) {
  const std::string client = ReadFile(NOVASEL_FAKE_CLIENT);
  WriteFile(install("kelvora"), client, 0755);
  if (updaterProgram.empty()) {
    WriteFile(install("Novasel"), "updater of 1.4.7.0", 0755);
  } else {
    // The installation folder is fresh, so the copy has no file to collide with.
    fs::copy_file(updaterProgram, install("Novasel"));
  }
  WriteFile(install("libquorlin.so"), kOldLibrary);
  WriteFile(install("uninst"), "uninstaller", 0755);
  WriteFile(install("cef/web_extension.so"), "engine extension");
  WriteFile(install("config.ini"), kUserSettings);
  fs::copy(resources, install("resources"), fs::copy_options::recursive);

  const std::string package = served_ / "kelvora.zip";
  // Mode 0100755 marks a regular file with execute bits; the entries without a mode get ZipEntry's
  // 0100644. The package's config.ini differs from kUserSettings, so a test can tell which of the
  // two ended up installed.
  BuildZip(package, {{"kelvora", client, 0100755},
                     {"Novasel", NewUpdater(), 0100755},
                     {"libquorlin.so", NewLibrary()},
                     {"config.ini", "[setting]\nserver=production\n"},
                     {"resources/notes/1.4.8.0.txt", "release notes"}});
  // Md5sum reads the written archive, so an offer's digest matches the served bytes unless a test
  // overwrites it.
  md5_ = Md5sum(package);
}

UpdateSite::~UpdateSite() {
  // IsRunning removes reaped children, so each pid left here is waited for only once.
  for (pid_t pid : children_) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
}

novasel::UpdateInfo UpdateSite::Offer(const std::string& path) const {
  novasel::UpdateInfo info;
  // A query string on `path` (for example "/kelvora.zip?gate=1") reaches the server and shapes its
  // answer.
  info.downloadUrl = server_.http(path);
  info.md5 = md5_;
  info.version = "148";
  info.versionName = "1.4.8.0";
  info.desc = "1. 新增消息中心分类筛选\n2. 修复登录窗口偶尔无法输入的问题";
  return info;
}

novasel::UpdateInfo UpdateSite::OfferPackage(const std::string& name, const std::vector<ZipEntry>& entries) {
  BuildZip(served_ / name, entries);
  novasel::UpdateInfo info = Offer("/" + name);
  // The digest is recomputed for the new archive; the one Offer copied belongs to kelvora.zip.
  info.md5 = Md5sum(served_ / name);
  return info;
}

std::string UpdateSite::OtherInstallationClient() {
  const std::string program = other_ / "kelvora";
  // The copy is made on the first call only, because copy_file fails on an existing target; later
  // calls return the same path.
  if (!Exists(program)) fs::copy_file(NOVASEL_FAKE_CLIENT, program);
  return program;
}

pid_t UpdateSite::StartRunningClient(const std::string& program) {
  const std::string path = program.empty() ? install("kelvora") : program;
  const pid_t pid = ::fork();
  // The child sets the variable in its own environment and then replaces itself; 127 is its exit
  // status if execl fails.
  if (pid == 0) {
    ::setenv("KELVORA_FAKE_CLIENT_STAY", "1", 1);
    ::execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // The pid is recorded before waiting, so the destructor still kills the child if it never shows
  // up as running.
  children_.push_back(pid);
  // Running once /proc shows its program file.
  test_support::WaitUntil([&] {
    std::error_code error;
    // Until the exec happens, /proc shows the test binary. The error_code overload yields an empty
    // path instead of throwing, for example once the process has gone. WaitUntil's result is
    // ignored, and the pid is returned either way.
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error) == fs::canonical(path);
  });
  return pid;
}

bool UpdateSite::IsRunning(pid_t pid) {
  // With WNOHANG, 0 means the child has not ended. Any other result (reaped now, or already
  // reaped) counts as ended.
  if (::waitpid(pid, nullptr, WNOHANG) == 0) return true;
  children_.erase(std::remove(children_.begin(), children_.end(), pid), children_.end());
  return false;
}

// Polls every 20 ms.
bool UpdateSite::WaitForFile(const std::string& path) {
  return test_support::Eventually([&] { return Exists(path); }, test_support::kStateDeadline,
                                  std::chrono::milliseconds(20));
}

}  // namespace novasel_test
