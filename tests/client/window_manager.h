// openbox on the test's display, so the client's windows are framed, stacked and
// focused as on a desktop.
#pragma once

#include <sys/types.h>

namespace client_test {

class WindowManager {
 public:
  // Starts openbox on $DISPLAY and waits until it manages the screen.
  WindowManager();
  ~WindowManager();  // ends it
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

  // Whether a window manager announces itself on the root window of $DISPLAY.
  static bool Running();

 private:
  pid_t pid_ = -1;
};

}  // namespace client_test
