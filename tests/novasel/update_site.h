// An installation of the client in a temporary folder, an update package for it on
// the loopback package server, and running clients to be stopped: the ground for the
// updater's end-to-end tests.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "novasel/main/update_info.h"
#include "test_support.h"
#include "zip_builder.h"

namespace novasel_test {

class UpdateSite {
 public:
  // `updaterProgram` empty: a stand-in file for the updater's own program.
  explicit UpdateSite(const std::string& resources, const std::string& updaterProgram = "");
  ~UpdateSite();

  // The installation folder, ending with "/".
  std::string installDir() const { return install_.path() + "/"; }
  std::string install(const std::string& name) const { return install_ / name; }
  // The offer of the package; `path` is the server path with its options ("/kelvora.zip").
  novasel::UpdateInfo Offer(const std::string& path = "/kelvora.zip") const;
  // Serves another package under `name` and returns its offer.
  novasel::UpdateInfo OfferPackage(const std::string& name, const std::vector<ZipEntry>& entries);
  bool serving() const { return server_.running(); }
  // Lets a "/NAME?gate=1" download of the package server run to its end.
  void ReleaseHeldDownload(const std::string& name) const { WriteFile(served_ / (name + ".release"), ""); }
  // Whether a "/NAME?gate=1" or "/NAME?endless=1" download of the package server has begun.
  bool DownloadStarted(const std::string& name) const { return Exists(served_ / (name + ".started")); }

  // Starts a client that keeps running: this installation's or `program` elsewhere.
  pid_t StartRunningClient(const std::string& program = "");
  // A copy of the client program in a second installation.
  std::string OtherInstallationClient();
  // True while the process runs (a zombie has ended); reaps it once it has ended.
  bool IsRunning(pid_t pid);
  // Waits until `path` exists, at most test_support::kStateDeadline.
  static bool WaitForFile(const std::string& path);

 private:
  TempDir install_;
  TempDir served_;
  TempDir other_;
  TempDir caDir_;
  TestCa ca_{caDir_.path()};
  PackageServer server_{served_.path(), ca_};
  std::string md5_;
  std::vector<pid_t> children_;
};

// A whole shared object of this system that tells `release` apart: the test library's
// bytes with the text after them (a loader ignores what follows the last segment).
std::string Library(const std::string& release);

// The released content the package puts in place.
const std::string& NewLibrary();  // a whole shared object
extern const char kOldLibrary[];
const std::string& NewUpdater();  // a whole program of this system: a copy of /bin/true
extern const char kUserSettings[];  // the installation's config.ini

}  // namespace novasel_test
