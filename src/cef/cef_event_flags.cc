/*
 * Converts between the engine's event flags and GDK modifier state by walking one eight-entry
 * table in either direction. Bits that are not in the table are dropped both ways.
 */
#include "cef/cef_event_flags.h"

namespace {

struct FlagAndState {
  cef_event_flags_t flag;
  GdkModifierType state;
};

constexpr FlagAndState kFlagsAndStates[] = {
    {EVENTFLAG_SHIFT_DOWN, GDK_SHIFT_MASK},
    {EVENTFLAG_CONTROL_DOWN, GDK_CONTROL_MASK},
    {EVENTFLAG_ALT_DOWN, GDK_MOD1_MASK},
    {EVENTFLAG_CAPS_LOCK_ON, GDK_LOCK_MASK},
    {EVENTFLAG_NUM_LOCK_ON, GDK_MOD2_MASK},
    {EVENTFLAG_LEFT_MOUSE_BUTTON, GDK_BUTTON1_MASK},
    {EVENTFLAG_MIDDLE_MOUSE_BUTTON, GDK_BUTTON2_MASK},
    {EVENTFLAG_RIGHT_MOUSE_BUTTON, GDK_BUTTON3_MASK},
};

}  // namespace

uint32_t CefEventFlagsOfGdkState(guint state) {
  uint32_t flags = 0;
  for (const FlagAndState& pair : kFlagsAndStates) {
    // Example: GDK_SHIFT_MASK|GDK_BUTTON1_MASK gives
    // EVENTFLAG_SHIFT_DOWN|EVENTFLAG_LEFT_MOUSE_BUTTON.
    if (state & pair.state) flags |= pair.flag;
  }
  return flags;
}

GdkModifierType CefGdkStateOfEventFlags(uint32_t flags) {
  guint state = 0;
  for (const FlagAndState& pair : kFlagsAndStates) {
    if (flags & pair.flag) state |= pair.state;
  }
  return static_cast<GdkModifierType>(state);
}
