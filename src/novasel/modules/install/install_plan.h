// The check of an extracted package against the installation, before anything is
// touched: what the package must hold to give a runnable installation, and the list
// of steps that put it in place.
#pragma once

#include <string>
#include <vector>

#include "novasel/modules/install/install_layout.h"

namespace novasel {

struct PlanEntry {
  enum class Kind { kFolder, kAdd, kReplace };
  Kind kind;
  std::string source;  // relative to the staging folder (empty for a folder)
  std::string target;  // relative to the installation folder
  bool operator==(const PlanEntry& other) const {
    return kind == other.kind && source == other.source && target == other.target;
  }
};

// Builds the steps: the package's folders first (parents before children), then its
// files, the client program last so it is the final file to change. The package's
// updater goes to the hand-off name; the user's config.ini is never replaced. False
// (with `error`) when the package does not hold a client program for this system, brings
// a program or a library the client loads (libquorlin.so, libkelvora_browser.so,
// cef/*.so) that is no whole ELF file of its kind for this system, the result would
// lack the messaging library, "resources/" or "cef/", or the package
// needs a folder where the installation has a file or a link, or a file where it has
// a folder. Links in the installation are never followed.
bool MakeInstallPlan(const InstallLayout& layout, std::vector<PlanEntry>& plan, std::string& error);

// Whether a sub-folder of the installation takes part in the backup: not the
// download, log, backup or browser-cache folders.
bool ShouldBackup(const std::string& folderName);

}  // namespace novasel
