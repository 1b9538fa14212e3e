// Moving the keyboard within a window without the mouse: the controls Tab stops at, in
// the order a reader meets them (the skin's order: top to bottom, left to right), and
// the keys that work on the control that has the focus. UI thread only.
#pragma once

#include "kit/ui/ui_types.h"

namespace ui {

class Control;
class Window;

// A control Tab stops at: shown, enabled, laid out, not passed by the keyboard
// (IsKeyboardEnabled), and either an edit or a control that takes clicks. The skin's
// window-frame buttons ("closebtn", "minbtn", "maxbtn", "restorebtn") are left out: Esc,
// Alt+F4 and the window manager do their work.
bool IsTabStop(const Control* control);

// The tab stop after (or with `backward` before) `from` in the window's reading order,
// wrapping round; `from` need not be a stop itself. With `from` null or not in the
// window, the first (last) one. Null when there is none.
Control* NextTabStop(const Window& window, const Control* from, bool backward);

// The keys a window's handlers passed on: Tab and Shift+Tab move the focus, Space and
// Enter activate the focused control when it takes clicks (edits keep theirs; Enter
// leaves a check box alone). True when the key was used.
bool HandleFocusKey(Window& window, WPARAM key, LPARAM modifiers);

}  // namespace ui
