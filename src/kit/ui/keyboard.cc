/*
 * Keeps one process-wide keyboard state that SetKeyboardState writes and GetKeyState reads: the
 * latest modifier flags plus the set of keys reported down and not yet reported up.
 */
#include "kit/ui/keyboard.h"

#include <set>

namespace ui {
namespace {

struct KeyboardState {
  LPARAM modifiers = 0;
  std::set<WPARAM> down;
};

KeyboardState& State() {
  static KeyboardState state;
  return state;
}

}  // namespace

short GetKeyState(WPARAM virtual_key) {
  const KeyboardState& state = State();
  bool held = state.down.count(virtual_key) != 0;
  // Modifier keys answer from the flags of the latest event, not from the down set.
  if (virtual_key == VK_CONTROL) held = (state.modifiers & kKeyStateControl) != 0;
  if (virtual_key == VK_SHIFT) held = (state.modifiers & kKeyStateShift) != 0;
  if (virtual_key == VK_MENU) held = (state.modifiers & kKeyStateAlt) != 0;
  return held ? static_cast<short>(0x8000) : 0;
}

void SetKeyboardState(LPARAM modifiers, WPARAM key, bool down) {
  KeyboardState& state = State();
  state.modifiers = modifiers;
  if (down) {
    state.down.insert(key);
  } else {
    state.down.erase(key);
  }
}

}  // namespace ui
