#pragma once

#include <string>

class BrowserHost;

// The hand-over after a login, on the UI thread: opens the main window with its first
// tab on `web_base_url`, records it as the main window, then has `host` build the hidden
// message centre and start the messaging login.
void OpenMainWindow(BrowserHost& host, const std::string& web_base_url);
// Lets the tab manager make the main window, with `host` (the program's tray icon,
// menus and message centre; it must outlive the window), for the first tab.
// OpenMainWindow does it first.
void InstallMainWindowFactory(BrowserHost& host);
