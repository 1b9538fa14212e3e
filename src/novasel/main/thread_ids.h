// Identifiers under which the updater's threads are registered with the kit's thread
// manager.
#pragma once

namespace novasel {

// The UI thread: windows, the extraction, and the quit after the installation.
constexpr int kThreadUI = 0;

}  // namespace novasel
