#pragma once
// Tests that drive this process's own windows with real X input: an X server of the
// test's own with a window manager, started before the process opens its display, and
// xdotool against it.

#include <memory>
#include <string>

#include "support/private_display.h"

namespace browser_test {

// An X server of the test's own with its window manager. Many tests start theirs at
// once: a server that comes up without its window manager is replaced by a new one.
class XSession {
 public:
  XSession() {
    for (int attempt = 0; attempt < 3 && !ok(); ++attempt) {
      display_.reset();
      display_ = std::make_unique<test_support::PrivateDisplay>(true);
    }
  }
  bool ok() const { return display_ && display_->ok(); }

 private:
  std::unique_ptr<test_support::PrivateDisplay> display_;
};

// Runs xdotool with the arguments; true when it succeeded.
bool Xdotool(const std::string& arguments);
// The X window id of a GTK widget's top-level window, as xdotool takes it.
std::string XidOf(struct _GtkWidget* widget);
// The screen as the X server shows it (a PNG under build/screens/); empty on failure.
std::string Screenshot(const std::string& name);

}  // namespace browser_test
