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

// Runs the checks in the check folder, where the package's programs stand beside every
// shared object the package ships beside them and in its engine folder ("cef/"; the
// client's check mode loads each of them), and beside the installation's messaging
// library and browser module where the package brings none: hard links, or copies
// where links cannot be made. The folder goes afterwards. The
// updater is checked only when the package brings one. False (with `why`) when a
// program cannot be started, fails, is still running at `limit`, or its end cannot be
// told. Nothing a check starts outlives it or the thread that waits for it (a killed
// updater): platform::RunProgramToEnd.
bool CheckPackageStarts(const InstallLayout& layout, std::chrono::milliseconds limit, std::string& why);

}  // namespace novasel
