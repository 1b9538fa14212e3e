// Putting a checked package in place so that no crash, at any moment, costs the user
// the installation. In order, each phase announced in the journal (install_state.h)
// before it starts:
//   begin      the journal is created whole (written aside, synced, renamed into place),
//              then a copy of its binding record (InstallLayout::bindingCopy); then the
//              backup (install_backup.h); the installation is not touched yet;
//   install    the mark of replacements (InstallLayout::replacingMarker) is made, then
//              each staged file is renamed over its place, folders created first, the
//              client program last; every step is idempotent, so a repair finishes it;
//   installed  the new installation is complete; the package and the staged files go,
//              the journal stays: the update's health check is pending until the new
//              client has shown that it shows pages (its engine started and a web
//              process ran a page of its own: RecordPageAnswered) and stayed up a while
//              after (ConfirmInstall), or is undone (RevertInstall).
// A failure rolls back: every replaced file comes back from the backup, every added one
// goes ("rollback"); once the old installation is back and checked ("restored"), the
// attempt's backup folder goes too. Files the package does not bring stay as they are.
// A repair (install_repair.h) acts on the journal's records only when they are whole and
// bound, and resumes whichever phase a kill cut short; it never installs a package whose
// journal it cannot read (no backup, no health check would stand behind it).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "novasel/modules/install/install_layout.h"
#include "novasel/modules/install/install_plan.h"
#include "platform/named_mutex.h"

namespace novasel {

struct JournalState;
class InstallJournal;

// Free space the installation keeps on the disk beyond what it writes.
inline constexpr uint64_t kDefaultDiskMargin = 64ull << 20;

// The install lock of the installation (kInstallLockName), waiting at most `waitMs`;
// nullptr when another process keeps it.
std::unique_ptr<platform::NamedMutex> AcquireInstallLock(const InstallLayout& layout, int waitMs);

// Backs up, then installs `plan` (from MakeInstallPlan). The caller holds the install
// lock. False (with `error`) when it failed; the installation is then the old one. True
// leaves the health check pending. `backupName` receives the backup folder's name
// (below the installation folder).
bool RunInstall(const InstallLayout& layout, const std::string& dateStamp, const std::vector<PlanEntry>& plan,
                std::string& error, uint64_t diskMargin = kDefaultDiskMargin, std::string* backupName = nullptr);

// Puts each step of `plan` in place from the staging folder. With `resume` a step whose
// staged file is gone counts as done when its target is there (a repair finishing an
// install). False (with `error`) at the first step that cannot be done. `changed`, when
// given, is set once a file was put in place.
bool ApplyPlan(const InstallLayout& layout, const std::vector<PlanEntry>& plan, bool resume, std::string& error,
               bool* changed = nullptr);

// How long a new client must stay up after its page answered before its update is kept:
// one that ends in its first seconds is undone. The updater watching it and the client
// itself each count it.
inline constexpr std::chrono::milliseconds kNewClientStayUp{10000};

// Where an installed update's health check stands.
enum class HealthCheck {
  kNone,     // no installed update waits for it
  kWaiting,  // the new client has not been started since the install
  kStarted,  // a start of the new client began and has not confirmed it
};
HealthCheck PendingHealthCheck(const InstallLayout& layout);

// The new client's page answered: recorded in the journal ("answered"), so whoever
// watches it knows from when on it has to stay up. Takes the install lock, waiting at
// most `lockWaitMs`. False when nothing was pending, the lock was busy or the record
// could not be written.
bool RecordPageAnswered(const InstallLayout& layout, int lockWaitMs);

// The new client came up: the pending health check is passed and its journal goes
// (the backup stays). Takes the install lock, waiting at most `lockWaitMs`. False when
// nothing was pending or the lock was busy.
bool ConfirmInstall(const InstallLayout& layout, int lockWaitMs);

// The new client did not come up: puts back the installation the pending update
// replaced, the updater's own program included (the new client may have handed the new
// one over). The caller holds the install lock. True when the old installation is back,
// or nothing was pending any more; false when it could not be undone (the next start
// tries again). `changed`, when given, tells whether a file of the installation was put
// back or removed.
bool RevertInstall(const InstallLayout& layout, bool* changed = nullptr);

// Rolls back by the journal's plan: "rollback" (with the files restored beyond the
// plan) is recorded before the first step, "restored" once the old installation is back
// and checked; only then the backup and the downloads go. Resumes whichever part a kill
// cut short. False (with `why`) when it could not be finished. `changed`, when given,
// tells whether a file of the installation was put back or removed.
bool RollBack(const InstallLayout& layout, const JournalState& state, InstallJournal& journal, std::string& why,
              bool* changed = nullptr);

// Removes the package, its partial download, the staging and check folders, the
// journal's temporary file, the copy of its binding, the mark of replacements and the
// journal (last), each removal synced before the next, and the download folder when
// that leaves it empty.
void ClearDownloads(const InstallLayout& layout);
// The same but the mark of replacements and the journal stay.
void ClearDownloadedFiles(const InstallLayout& layout);

// Removes the temporary copies ("Novasel.handoff-*") that a hand-off of a new updater
// cut short left in the installation folder.
void RemoveHandoffLeftovers(const InstallLayout& layout);

}  // namespace novasel
