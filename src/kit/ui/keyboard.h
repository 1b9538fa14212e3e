// Keys as the windows' handlers know them: the Windows virtual-key codes (letters and
// digits are their upper-case characters, 'K', '7') and the state of the modifier keys
// at the key event being handled. UI thread only.
#pragma once

#include "kit/ui/ui_types.h"

namespace ui {

constexpr WPARAM VK_BACK = 0x08;
constexpr WPARAM VK_TAB = 0x09;
constexpr WPARAM VK_RETURN = 0x0D;
constexpr WPARAM VK_SHIFT = 0x10;
constexpr WPARAM VK_CONTROL = 0x11;
constexpr WPARAM VK_MENU = 0x12;  // Alt
constexpr WPARAM VK_PAUSE = 0x13;
constexpr WPARAM VK_CAPITAL = 0x14;
constexpr WPARAM VK_ESCAPE = 0x1B;
constexpr WPARAM VK_SPACE = 0x20;
constexpr WPARAM VK_PRIOR = 0x21;
constexpr WPARAM VK_NEXT = 0x22;
constexpr WPARAM VK_END = 0x23;
constexpr WPARAM VK_HOME = 0x24;
constexpr WPARAM VK_LEFT = 0x25;
constexpr WPARAM VK_UP = 0x26;
constexpr WPARAM VK_RIGHT = 0x27;
constexpr WPARAM VK_DOWN = 0x28;
constexpr WPARAM VK_INSERT = 0x2D;
constexpr WPARAM VK_DELETE = 0x2E;
constexpr WPARAM VK_F1 = 0x70;  // ... VK_F1 + 11 is F12
constexpr WPARAM VK_F12 = 0x7B;

// lParam of the keyboard messages.
constexpr LPARAM kKeyStateControl = 1;
constexpr LPARAM kKeyStateShift = 2;
constexpr LPARAM kKeyStateAlt = 4;

// Negative while the key is held (the high bit, as handlers test it), else 0. For the
// modifier keys it is their state at the keyboard event being delivered.
short GetKeyState(WPARAM virtual_key);

// For views and test drivers: the state the next GetKeyState calls answer from.
// `modifiers` are kKeyState* flags; `key` goes down or up.
void SetKeyboardState(LPARAM modifiers, WPARAM key, bool down);

}  // namespace ui
