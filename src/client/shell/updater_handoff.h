#pragma once

#include <string>

#include "novasel/modules/install/install_layout.h"

// Puts a new updater copy that the updater left beside the client ("Novasel.new") in
// place of "Novasel". The copy is written to a temporary file in the same folder and
// renamed over "Novasel", so "Novasel" is always either the old or the whole new
// program; "Novasel.new" is deleted only after that succeeded, otherwise it stays for
// the next start. A copy that is no whole program for this system is refused and
// deleted (kRefused); temporaries an interrupted hand-off left go first.
enum class UpdaterHandoff { kNothingWaiting, kReplaced, kRefused, kFailed };

// `directory` is the installation folder, ending in "/".
UpdaterHandoff HandOffNewUpdater(const std::string& directory);

// Finishes or undoes an update install that a crash or power loss cut short (the
// updater's journal in "download/"), so the client never starts on a half-replaced
// installation. An install cut short before the new client program was in place is
// undone: this is the old client, and nothing would watch the new one. An installed
// update whose new client has not come up yet counts this start as the new client's,
// or is undone when an earlier start of it never came up. When that changed any file of
// the installation, this process begins again from the installed files (exec: what it
// has loaded may be files that are no longer the installation's) and does not return.
// An update whose progress cannot be told is kept as it is and the user told. An
// updater at work on the installation is left alone. True when this start is the one a
// pending health check judges (the new client's first since the install): it never
// hands its start over to another instance.
bool FinishInterruptedUpdate(const std::string& directory);

// The first thing a start does: while an updater holds the installation (from the
// user's consent to the verdict on its new client), a start other than the updater's own
// waits, then begins again from the program now installed (exec), so that it neither
// runs from files being replaced nor stands in for the client the updater judges.
void WaitForUpdateInProgress(const std::string& directory);

// This process begins again from the installed client program (exec), `why` logged.
// Returns only when that could not be started (logged).
void StartInstalledClientInstead(const novasel::InstallLayout& layout, const std::string& why);
