// Bringing an installation that an interrupted install or health check left behind to a
// whole one, at the start of the updater or of the client.
#pragma once

#include "novasel/modules/install/install_layout.h"

namespace novasel {

struct RepairResult {
  // kKept: what the install did cannot be told or finished safely; everything (backup,
  // staged files, journal) is left as it is, and the user is to be told.
  enum class Outcome { kNothing, kBusy, kRolledBack, kRolledForward, kFailed, kKept };
  Outcome outcome = Outcome::kNothing;
  // The repair changed the client program (it undid an update whose new client was in
  // place): the one that runs is no longer the installed one.
  bool clientReplaced = false;
  // The repair put back, put in place or removed a file of the installation (the client
  // program or any other): what a start loaded before it may no longer be the
  // installation's, and the start begins again from the installed files.
  bool installationChanged = false;
  // This client start is the new client's first since the install: the pending health
  // check judges it, so it never hands its start over to another instance.
  bool judgedStart = false;
};

// Who starts: the client's start also takes part in a pending health check.
enum class Repairer { kUpdater, kClient };

// What the user is told when a repair had to keep everything as it was.
extern const char kRepairKeptText[];

// The updater goes forward to the new installation when the install phase had begun,
// else back to the old; a client goes forward only when the new client program is
// already in place (this start is the new client's, which takes part in its health
// check), and back when this start is the old client program's. A rollback that had
// begun is finished. A journal whose binding record or plan cannot be read, or that is
// missing, installs nothing: the installation is kept as it is when files may have
// been replaced (the mark of replacements; kKept), else the download goes with the
// backup the journal or the copy of its binding names. An installed update whose
// health check is pending is left to the updater (FinishInterruptedHealthCheck); at a
// client's start it is undone when an earlier start of the new client did not come up
// and no client of the installation runs (`clientReplaced`: the old client is back),
// otherwise this start is recorded as the new client's. With `clearDownloads`
// downloaded files that no install is using go (the updater at its start, or the client
// when no updater runs: nothing of an earlier run is ever adopted). Takes the install
// lock, waiting at most `lockWaitMs`; kBusy when another process holds it (an updater
// at work).
RepairResult RepairInstallation(const InstallLayout& layout, Repairer repairer, bool clearDownloads, int lockWaitMs);

}  // namespace novasel
