// GDK key events in the terms the windows' handlers use: Windows virtual keys and the
// kit's modifier flags.
#pragma once

#include <gdk/gdk.h>

#include "kit/ui/keyboard.h"

namespace ui {

// The virtual key of the key pressed, whatever the modifiers made of it ('K' for k and
// Ctrl+K, '1' for Shift+1, VK_TAB for Shift+Tab); 0 for keys the kit has no code for.
WPARAM VirtualKeyFromGdk(const GdkEventKey* event);
LPARAM ModifiersFromGdk(guint state);

}  // namespace ui
