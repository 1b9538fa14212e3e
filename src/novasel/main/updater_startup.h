// What the updater's entry point does before its UI thread: the single-instance
// rule and the command line. The entry point runs the UI only when this is true.
#pragma once

namespace novasel {

// The whole parameter text is one argument holding one JSON object; it fills
// GlobalUpdateInfo. False (logged) for a second instance or a bad command line.
bool PrepareUpdater(int argc, char** argv);

}  // namespace novasel
