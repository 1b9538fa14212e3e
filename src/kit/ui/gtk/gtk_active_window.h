// What the window manager says about the window that has the keyboard (EWMH properties
// of the X server). UI thread only.
#pragma once

#include <gtk/gtk.h>

namespace ui {

// Whether the keyboard is with a window of another program that stays above the others
// (an always-on-top window waiting for an answer, such as the updater's offer). False
// when the window manager does not say, or on a display that is not X11.
bool KeyboardHeldAboveByAnotherProgram(GtkWidget* any_widget);

}  // namespace ui
