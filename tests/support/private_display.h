// An X server of the test's own. Tests that drive a real program with synthetic clicks at
// window coordinates run on it, so windows of tests running in parallel on the shared
// display cannot cover theirs. With a window manager (openbox) it is a desktop as users
// have it: stacking, focus, transient dialogs, maximising and edge resizing are real.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "support/display_lock.h"
#include "support/wait.h"

namespace test_support {

class PrivateDisplay {
 public:
  // Starts Xvfb on a free display number (held under its lock file: display_lock.h) and
  // points DISPLAY of this process (and so of every program it starts) at it; the previous
  // DISPLAY comes back at destruction.
  // `with_window_manager`: also runs openbox on it and waits until it manages windows.
  explicit PrivateDisplay(bool with_window_manager = false);
  ~PrivateDisplay();
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;

  bool ok() const { return !name_.empty() && (!wants_wm_ || wm_pid_ > 0); }
  const std::string& name() const { return name_; }

  // What the window manager says (its EWMH properties on the root window), read on a
  // connection of its own. Window ids are X window ids.
  // The managed top-level windows, bottom to top (_NET_CLIENT_LIST_STACKING).
  std::vector<unsigned long> Stacking() const;
  // The window that has the focus (_NET_ACTIVE_WINDOW); 0 for none.
  unsigned long ActiveWindow() const;
  // _NET_WM_NAME (UTF-8), else WM_NAME.
  std::string Title(unsigned long window) const;
  // The managed windows whose title is `title`.
  std::vector<unsigned long> FindByTitle(const std::string& title) const;
  // Whether `upper` is above `lower` in the stacking order (both managed).
  bool IsAbove(unsigned long upper, unsigned long lower) const;
  // The frame-less position and size of a window on the screen.
  struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
  };
  Geometry GetGeometry(unsigned long window) const;
  // Asks the window manager to maximise or restore a window, as its window menu or a
  // taskbar does (_NET_WM_STATE).
  bool SetMaximized(unsigned long window, bool maximized) const;
  // The whole screen into a PNG file; false on failure.
  bool Screenshot(const std::string& png_path) const;

 private:
  // Runs openbox and waits until it manages windows; false when it did not come up.
  bool StartWindowManager();
  // Starts Xvfb and points DISPLAY at it.
  bool StartServer();
  void StopServer();
  int pid_ = -1;
  int wm_pid_ = -1;
  bool wants_wm_ = false;
  std::string name_;
  DisplayLock lock_;
  std::string previous_;
  bool had_previous_ = false;
};

// Runs xdotool with `arguments` (one shell word list, e.g. "key ctrl+Tab") on the
// current DISPLAY; true when it exits with 0.
bool RunXdotool(const std::string& arguments);

// A colour as the screen shows it, 8 bits a channel.
struct ScreenColour {
  int r = -1, g = -1, b = -1;
  bool operator==(const ScreenColour& o) const { return r == o.r && g == o.g && b == o.b; }
  bool operator!=(const ScreenColour& o) const { return !(*this == o); }
};
// The screen's colours in a rectangle (root coordinates), row after row, read straight from
// the X server: no program starts for it, so a test can poll what the user sees as often
// as it likes on a busy machine. Empty when the rectangle is not wholly on the screen or
// the display does not answer.
std::vector<ScreenColour> ReadScreen(int x, int y, int width, int height);
// The same for a rectangle of a window (window coordinates), as the screen shows it there.
std::vector<ScreenColour> ReadWindow(unsigned long window, int x, int y, int width, int height);

// Whether a picture of the window (an X window id as text) holds at least `colours`
// different colours: it has been drawn, not only mapped (an undrawn window is one flat
// colour).
bool ShowsContent(const std::string& window, int colours = 16);
// Waits until the window has been drawn (see ShowsContent): what a user waits for before
// using a window that has just come up.
bool WaitUntilDrawn(const std::string& window, int colours = 16,
                    std::chrono::milliseconds deadline = kStateDeadline);

}  // namespace test_support
