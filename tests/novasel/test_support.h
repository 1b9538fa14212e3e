// Fixtures of the updater's tests: temporary folders, files, a test CA and the
// update-package server on loopback.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/standin_process.h"
#include "support/temp_directory.h"

namespace novasel_test {

// A fresh folder below the system's temporary folder (or `parent`), removed with
// everything in it.
class TempDir : public test_support::TempDirectory {
 public:
  using TempDirectory::TempDirectory;
  std::string operator/(const std::string& name) const { return File(name); }
};

void WriteFile(const std::string& path, const std::string& content, unsigned mode = 0644);
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);  // without following a link
// Every path below `root`, relative, sorted; folders end with "/".
std::vector<std::string> ListTree(const std::string& root);

// Every path below `root` with what it holds, for before/after comparisons: a link its
// target, a folder "folder", a file `describe(content)`. Paths `leave_out` names are left out.
std::map<std::string, std::string> TreeState(
    const std::string& root, const std::function<bool(const std::string& rel)>& leave_out,
    const std::function<std::string(const std::string& content)>& describe = [](const std::string& c) { return c; });

// md5sum's digest of a file, an oracle independent of the code under test.
std::string Md5sum(const std::string& path);

// Runs a program without a shell and returns its exit status (-1 when it cannot run).
int RunProgram(const std::vector<std::string>& argv);
// The same with `folder` as the current folder, and `extraEnvironment` ("NAME=value").
int RunProgramIn(const std::string& folder, const std::vector<std::string>& argv,
                 const std::vector<std::string>& extraEnvironment = {});
// Starts a program without a shell (output kept) and returns its pid, or -1: the test's
// environment less the variables that begin with one of `dropPrefixes`, and
// `extraEnvironment` ("NAME=value") before it.
pid_t StartProgram(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment = {},
                   const std::vector<std::string>& dropPrefixes = {});
// Starts the installation's client as a user does and waits for it to end: a stand-in
// client (fake_client.cc) ends as soon as its window is up.
int StartClientAsUser(const std::string& installDir);

// Whether the process waits for a file lock (the kernel lists each waiter behind an arrow
// in /proc/locks): a start of the client that waits for an update.
bool WaitsForALock(pid_t pid);

// The tests' CA (support/test_ca.h) written into `folder` with a server certificate for
// 127.0.0.1 and localhost.
struct TestCa {
  explicit TestCa(const std::string& folder);
  std::string caCert, serverCert, serverKey;
};

// The stand-in package server (tools/standin/fileserver.py) serving `root` on two loopback
// ports; its query options (nolength, stall, rate, endless, gate, ...) shape the answers.
class PackageServer {
 public:
  PackageServer(const std::string& root, const TestCa& ca);
  bool running() const { return process_.ready(); }
  std::string http(const std::string& path) const;   // path begins with "/"
  std::string https(const std::string& path) const;

 private:
  test_support::StandinProcess process_;
};

}  // namespace novasel_test
