#pragma once

#include <string>

#include "client/browser/tab_id.h"

class BrowserHost;
class MultiBrowserForm;

// The hand-over after a login, on the UI thread: opens the main window with its first
// tab on `web_base_url`, records it as the main window, then has `host` build the hidden
// message centre and start the messaging login.
void OpenMainWindow(BrowserHost& host, const std::string& web_base_url);
// Makes the main window (centred, shown) with `host` (the program's tray icon, menus and
// message centre; it must outlive the window), opens its home tab `id` on `url` and
// records it as the main window. Null, and nothing recorded, when the window or its
// first tab cannot be made.
MultiBrowserForm* OpenMainWindowWithTab(BrowserHost& host, const TabId& id, const std::wstring& url);
