#pragma once
// Loads the client's browser side (browser_module.h) when it is first needed: the module
// "libkelvora_browser.so" beside the program, then the engine. The start-up loads the
// module's libraries on the UI thread once the login window has been drawn, so a login
// does not wait for them. Every load happens on the UI thread: no other thread may load
// libraries whose constructors use GLib while that thread runs GTK.

#include "client/browser_interface/browser_module.h"

// UI thread: the browser side with its engine running, loaded on the first call. Null
// when the module cannot be loaded or the engine does not start: the log says why, a
// box tells the user that the browser component cannot start and to reinstall, and the
// client ends once the box is closed.
BrowserModule* GetBrowserModule();

// UI thread: GetBrowserModule, but a failure shows the user nothing and ends nothing:
// the caller decides what follows (an update's health check undoes the update).
BrowserModule* StartBrowserModuleUntold();

// UI thread: true once the browser side has failed as above (the client ends with a
// failure code).
bool BrowserModuleFailed();

// Any thread: the browser side when it is loaded, else null; never loads it.
BrowserModule* LoadedBrowserModule();

// UI thread: loads the module's libraries now, ahead of their first need (once). A
// module that cannot be loaded fails as GetBrowserModule does.
void PreloadBrowserModule();

// Any thread: ends the UI loop with `exit_code` once no browser is left. Without the
// browser side no browser can exist, so the loop then ends at once.
void QuitClientWhenBrowsersClosed(int exit_code);

// After the UI loop has ended: the engine's shutdown when it was started.
void ShutdownBrowserModule();
