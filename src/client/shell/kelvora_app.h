#pragma once

// The client program from start to end: engine folder, locale, single-instance rule, pid
// file, updater hand-off, the UI thread until its loop quits, engine shutdown. The engine
// starts in between, with the browser module (browser_module_loader.h).
// Returns the process's exit code, 0 on every road.
int RunKelvora();
