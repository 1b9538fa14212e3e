// The last check of a package before anything of the installation is replaced: its
// client and its updater are started in their check mode (kSelfCheckArgument), as the
// installation will start them, and must exit 0 within a time limit. Their output goes
// to the log.
#pragma once

#include <chrono>
#include <string>

#include "novasel/modules/install/install_layout.h"

namespace novasel {

inline constexpr std::chrono::milliseconds kDefaultStartCheckLimit{60000};

// Runs the checks in the check folder, where the package's programs stand beside the
// libraries they will load once installed (the package's, else the installation's):
// hard links, or copies where links cannot be made. The folder goes afterwards. The
// updater is checked only when the package brings one. False (with `why`) when a
// program cannot be started, fails, or is still running at `limit`.
bool CheckPackageStarts(const InstallLayout& layout, std::chrono::milliseconds limit, std::string& why);

}  // namespace novasel
