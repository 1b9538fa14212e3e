#pragma once
// Tests that drive this process's own windows with real X input: an X server of the
// test's own with a window manager, started before the process opens its display, and
// xdotool against it.

#include <string>

#include "support/private_display.h"

namespace browser_test {

// An X server of the test's own with its window manager.
class XSession {
 public:
  XSession() : display_(true) {}
  bool ok() const { return display_.ok(); }

 private:
  test_support::PrivateDisplay display_;
};

// Runs xdotool with the arguments; true when it succeeded.
bool Xdotool(const std::string& arguments);
// The X window id of a GTK widget's top-level window, as xdotool takes it.
std::string XidOf(struct _GtkWidget* widget);
// The screen as the X server shows it (a PNG under build/screens/); empty on failure.
std::string Screenshot(const std::string& name);

}  // namespace browser_test
