#pragma once

namespace platform {

// Starts GTK on the display the programs use: X11, also under Wayland (through
// XWayland), because windows, toasts and the message centre are placed at absolute
// positions, which only X11 gives. GDK_BACKEND is set to "x11" unless the user set it.
// The one place where the programs start GTK; true when a display is open (again: a
// second call only answers). The session bus is settled first (session_bus.h), where the
// program has not settled it before.
bool OpenDisplay();

}  // namespace platform
