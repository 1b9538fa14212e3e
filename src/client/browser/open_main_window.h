#pragma once

#include <string>

// The hand-over after a login, on the UI thread: opens the main window with its first
// tab on `web_base_url`, records it as the main window, builds the hidden message centre
// with its category query and starts the messaging login (once per process).
void OpenMainWindow(const std::string& web_base_url);
// Lets the tab manager make the main window, with the client's tray icon, menus and
// message centre as its peers, for the first tab. OpenMainWindow does it first.
void InstallMainWindowFactory();
