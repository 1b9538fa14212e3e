// The running client of this installation, which the updater stops before it replaces
// the client's files.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <vector>

#include "novasel/modules/install/install_layout.h"

namespace novasel {

// The running processes (lowest pid first) whose program file is this installation's
// client and whose owner is the current user. A client of another installation, or
// another user's, is never among them.
std::vector<pid_t> FindClientProcesses(const InstallLayout& layout);
// The first of them.
std::optional<pid_t> FindProcessByName(const InstallLayout& layout);

// Terminates the client found by FindProcessByName and waits up to `wait` until it is
// gone. True when a client was found and has ended.
bool StopRunningClient(const InstallLayout& layout, std::chrono::milliseconds wait);

// Terminates every client of the installation (FindClientProcesses), a start that waits
// for the update included, and waits up to `wait` until all are gone. True when none
// runs any more (logged when one does).
bool StopAllClients(const InstallLayout& layout, std::chrono::milliseconds wait);

}  // namespace novasel
