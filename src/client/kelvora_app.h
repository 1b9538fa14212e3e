#pragma once

// The client program from start to end: engine folder, locale, engine, single-instance
// rule, pid file, updater hand-off, the UI thread until its loop quits, engine shutdown.
// Returns the process's exit code, 0 on every road.
int RunKelvora();
