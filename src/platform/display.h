#pragma once

namespace platform {

// Starts GTK on the display the programs use: X11, also under Wayland (through
// XWayland), because windows, toasts and the message centre are placed at absolute
// positions, which only X11 gives. GDK_BACKEND is set to "x11" unless the user set it.
// The one place where the programs start GTK; true when a display is open (again: a
// second call only answers).
bool OpenDisplay();

}  // namespace platform
