// Runs copies of the installed client the way a user starts it, each from its own
// copy of the installation folder (so pid files and window endpoints are not shared),
// and looks at its windows through the X server with xdotool.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/private_display.h"
#include "support/wait.h"

namespace client_test {

// A copy of build/dist in a fresh temporary folder, removed at the end.
class Installation {
 public:
  Installation();
  ~Installation();
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;

  // The folder, ending in "/".
  const std::string& dir() const { return dir_; }
  std::string File(const std::string& name) const { return dir_ + name; }

  // config.ini as the client reads it: a key's value (empty when absent), the web
  // application's address, and a [Server] key added for a test.
  std::string Setting(const std::string& key) const;
  std::string WebBaseUrl() const;
  bool AddServerSetting(const std::string& key, const std::string& value) const;
  // The text of every log file the programs wrote in logs/, one after the other.
  std::string Logs() const;

 private:
  std::string dir_;
};

class ClientProcess {
 public:
  // Changes to the environment the client starts with: a value sets the variable, none
  // removes it.
  using Environment = std::map<std::string, std::optional<std::string>>;

  // Starts "kelvora" of the installation with the installation as current folder;
  // `with_display` false removes DISPLAY so messages go to standard error.
  ClientProcess(const Installation& installation, bool with_display, const Environment& changes = {});
  ~ClientProcess();  // kills a client that is still running
  ClientProcess(const ClientProcess&) = delete;
  ClientProcess& operator=(const ClientProcess&) = delete;

  pid_t pid() const { return pid_; }
  // The exit code, or nullopt when it has not ended normally within `timeout`.
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout);
  // The exit code, or 128 + the signal that ended it; nullopt while it runs after `timeout`.
  std::optional<int> WaitForEnd(std::chrono::milliseconds timeout);
  std::string Stderr() const;

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::string stderr_path_;
};

// Window ids of visible (mapped) windows of the process whose WM_CLASS or title
// matches.
std::vector<std::string> FindVisibleWindows(pid_t pid, const std::string& class_name);
std::vector<std::string> FindVisibleWindowsByTitle(pid_t pid, const std::string& title);
// Polls until a visible window of the process matches; its id, or empty.
std::string WaitForVisibleWindow(pid_t pid, const std::string& class_name,
                                 std::chrono::milliseconds timeout = test_support::kStateDeadline,
                                 bool by_title = false);
// Asks the window to close the way a window manager does (WM_DELETE_WINDOW).
bool RequestWindowClose(const std::string& window);
// Polls until no visible window of the process matches by WM_CLASS; true when none is left.
bool WaitForNoVisibleWindow(pid_t pid, const std::string& class_name,
                            std::chrono::milliseconds timeout = test_support::kStateDeadline);
// Runs an xdotool command line, its output dropped; true on exit code 0.
bool Xdotool(const std::string& arguments);
// A left click at window coordinates, as a user's mouse makes it.
bool ClickAt(const std::string& window, int x, int y);

// What a shell command writes to its standard output.
std::string RunCommand(const std::string& command);
// Where a picture named `name` goes: the build's "screens" folder, made on first use.
std::string ScreenPath(const std::string& name);
// A picture of a window ("root": the whole screen) into ScreenPath(name); true on success.
bool ScreenshotWindow(const std::string& window, const std::string& name);
using test_support::WaitUntilDrawn;

}  // namespace client_test
