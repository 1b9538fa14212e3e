// The backup an install makes before it replaces anything: every file of the
// installation is copied into a dated folder beside it (files the package replaces as
// hard links, which cost no disk), under temporary names renamed into place. The
// installation itself is not touched, so a crash during the backup leaves it whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "novasel/modules/install/install_layout.h"
#include "novasel/modules/install/install_plan.h"

namespace novasel {

// A name for this install's backup folder that is not taken: "kelvora<stamp>", or with
// "-2", "-3"... when an update ran earlier the same day (whose backup, the installation
// before that day's first update, is kept).
std::string FreeBackupName(const InstallLayout& layout, const std::string& dateStamp);

// Backs the installation up into the new folder `backupName` for `plan`. False (with
// `error`) when the disk lacks the room (plus `diskMargin`) or a copy fails.
bool Backup(const InstallLayout& layout, const std::string& backupName, const std::vector<PlanEntry>& plan,
            uint64_t diskMargin, std::string& error);

// Removes a backup folder, never following a link; once more after a kill finishes it.
void RemoveBackup(const InstallLayout& layout, const std::string& backupName);

}  // namespace novasel
