#pragma once

class UserApi;

// Leaves the client: logs out of the web API (whatever it answers), deletes the pid
// file and, 10 ms later on the UI thread, closes the main window for good, which ends
// the client once its browsers have closed. With `relaunch` a new client is started
// first, at its login window (automatic login turned off and saved).
void LogoutAndExit(bool relaunch);
// The same through the given web-API methods.
void LogoutAndExit(bool relaunch, UserApi& api);
