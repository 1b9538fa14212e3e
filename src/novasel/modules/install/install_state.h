// What the journal and the disk say about an install: how far it got, and whether the
// old or the new installation is whole. Reading only; nothing here changes a file.
//
// The journal's records, each written and synced before what it announces:
//   begin <backup> <installation folder> <package digest> <steps>, then the steps
//             (folder / add / replace): the plan, binding the journal to its
//             installation, backup folder and package;
//   install   the first file of the installation is about to be replaced;
//   installed every step is in place: the new installation is whole, and its health
//             check is pending until its new client has shown that it shows pages
//             (its engine started and a web process ran a page of its own);
//   started   a start of the new client began (written by the client), so a later
//             start that finds no confirmation knows the new client did not come up;
//   answered  that start's page answered (written by the client); the update is kept
//             once the client has also stayed up a while after it, or ended normally;
//   rollback [files...]  the undo begins; the files named are restored from the backup
//             beyond the plan (the updater's own program, after a hand-off);
//   restored  the old installation is back and checked: only now may the backup go.
#pragma once

#include <string>
#include <vector>

#include "novasel/modules/install/install_journal.h"
#include "novasel/modules/install/install_layout.h"
#include "novasel/modules/install/install_plan.h"

namespace novasel {

struct JournalState {
  bool exists = false;
  // The begin record and the whole plan are intact and bound to this installation and
  // package: the plan and the backup folder can be acted on.
  bool planKnown = false;
  std::string why;  // why the plan is not known
  std::string backupName;
  std::vector<PlanEntry> plan;
  bool installing = false;
  bool installed = false;
  bool started = false;
  bool answered = false;
  bool rollingBack = false;
  bool restored = false;
  std::vector<std::string> restoredBeyondPlan;  // the rollback record's files
};

JournalState ReadState(const InstallLayout& layout);

// The backup folder named by the journal's begin record when that record is intact and
// bound to this installation and to the package downloaded, even if the plan after it
// is not, else by the copy of that record (InstallLayout::bindingCopy) when it is;
// empty otherwise. Only such a folder is this install's own to remove.
std::string BoundBackupName(const InstallLayout& layout);

// The package's digest, binding a journal to the download it describes; empty when
// there is no package file.
std::string PackageDigest(const InstallLayout& layout);
JournalRecord EntryRecord(const PlanEntry& entry);

// The steps a rollback undoes: the plan, then the files restored beyond it.
std::vector<PlanEntry> UndoSteps(const JournalState& state);

// A step is done once its staged file has gone (renamed over its target), and every
// step is once the install is recorded complete.
bool StepDone(const InstallLayout& layout, const JournalState& state, const PlanEntry& entry);
// A replaced file that is again the backup's own (a hard link of the old file) was put
// back by a rollback.
bool StepUndone(const InstallLayout& layout, const JournalState& state, const PlanEntry& entry);

// Every step of the plan is in place: the new installation is whole.
bool NewIsComplete(const InstallLayout& layout, const JournalState& state, std::string& why);
// Every replaced file is the backup's again and every added one is gone: the old
// installation is whole.
bool OldIsComplete(const InstallLayout& layout, const JournalState& state, std::string& why);
// What the client needs to start is there and runs: all a repair without a plan can check.
bool InstallationRuns(const InstallLayout& layout, std::string& why);
// The plan's client program still waits in the download.
bool ClientPending(const InstallLayout& layout, const JournalState& state);
// The plan's client program has been put in place.
bool ClientInPlace(const InstallLayout& layout, const JournalState& state);
// The folder holds a file somewhere below it (or cannot be read).
bool HoldsFiles(const std::string& folder);

}  // namespace novasel
