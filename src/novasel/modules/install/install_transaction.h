// Putting a checked package in place so that no crash, at any moment, costs the user
// the installation. In order, each phase announced in the journal before it starts:
//   begin    the backup: every file of the installation is copied into the dated
//            backup folder (files the package replaces as hard links, which cost no
//            disk), under temporary names renamed into place; the installation itself
//            is not touched, so a crash here leaves the old installation whole;
//   install  each staged file is renamed over its place, folders created first, the
//            client program last; every step is idempotent, so a repair finishes it;
//   installed   the new installation is complete; the download folder is cleared.
// A failure rolls back: every replaced file comes back from the backup, every added
// one goes, and the attempt's backup folder goes too. Files the package does not bring
// stay as they are. The journal's first record binds it to this installation folder,
// its backup folder and the package (its digest); a repair acts on its records only
// when they are whole and bound, checks the disk for what was done, and removes a
// backup or the staged files only once the installation is seen complete.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "novasel/modules/install/install_layout.h"
#include "novasel/modules/install/install_plan.h"
#include "platform/named_mutex.h"

namespace novasel {

// Free space the installation keeps on the disk beyond what it writes.
inline constexpr uint64_t kDefaultDiskMargin = 64ull << 20;

// The install lock of the installation (kInstallLockName), waiting at most `waitMs`;
// nullptr when another process keeps it.
std::unique_ptr<platform::NamedMutex> AcquireInstallLock(const InstallLayout& layout, int waitMs);

// Backs up, then installs `plan` (from MakeInstallPlan). The caller holds the install
// lock. False (with `error`) when it failed; the installation is then the old one.
// `backupName` receives the backup folder's name (below the installation folder).
bool RunInstall(const InstallLayout& layout, const std::string& dateStamp, const std::vector<PlanEntry>& plan,
                std::string& error, uint64_t diskMargin = kDefaultDiskMargin, std::string* backupName = nullptr);

// Puts the installation a completed RunInstall replaced back from its backup (the new
// client did not come up): journalled like an install, so a crash here is repaired the
// same way; the updater's own program comes back too (the new client may have handed
// the new one over). The backup folder goes once the old installation is whole again.
// The caller holds the install lock.
bool RevertInstall(const InstallLayout& layout, const std::string& backupName, const std::vector<PlanEntry>& plan);

struct RepairResult {
  // kKept: what the install did cannot be told or finished safely; everything (backup,
  // staged files, journal) is left as it is, and the user is to be told.
  enum class Outcome { kNothing, kBusy, kRolledBack, kRolledForward, kFailed, kKept };
  Outcome outcome = Outcome::kNothing;
  // The repair itself put a new client program in place.
  bool clientReplaced = false;
};

// What the user is told when a repair had to keep everything as it was.
extern const char kRepairKeptText[];

// Brings an installation that an interrupted install left behind to a complete one:
// forward to the new when the install phase had begun, else back to the old; then
// clears the download folder. With `clearDownloads` a download folder without a
// journal is cleared too (the updater at its start: nothing of an earlier run is ever
// adopted). Takes the install lock, waiting at most `lockWaitMs`; kBusy when another
// process holds it (an updater at work).
RepairResult RepairInstallation(const InstallLayout& layout, bool clearDownloads, int lockWaitMs);

// Removes the package, its partial download, the staging folder and the journal, and
// the download folder when that leaves it empty.
void ClearDownloads(const InstallLayout& layout);

// Removes the temporary copies ("Novasel.handoff-*") that a hand-off of a new updater
// cut short left in the installation folder.
void RemoveHandoffLeftovers(const InstallLayout& layout);

}  // namespace novasel
