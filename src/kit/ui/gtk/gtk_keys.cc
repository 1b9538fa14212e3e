/*
 * Translates GDK key events into Windows virtual-key codes and the kit's modifier flags for the
 * window's key handlers. Letters, digits, F1 to F12 and the named keys map by keyval; a keyval
 * with no mapping is looked up again as what the same hardware key gives with no modifiers. A key
 * with no mapping either way gives 0.
 */
#include "kit/ui/gtk/gtk_keys.h"

namespace ui {
namespace {

WPARAM FromKeyval(guint keyval) {
  // Both cases give the upper-case code, as the virtual-key code of a letter is its capital.
  if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) return 'A' + (keyval - GDK_KEY_a);
  if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z) return 'A' + (keyval - GDK_KEY_A);
  if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) return '0' + (keyval - GDK_KEY_0);
  // F1 to F12 run in order in both sets; F13 and above give 0.
  if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F12) return VK_F1 + (keyval - GDK_KEY_F1);
  switch (keyval) {
    case GDK_KEY_BackSpace: return VK_BACK;
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab:
    case GDK_KEY_KP_Tab: return VK_TAB;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter: return VK_RETURN;
    case GDK_KEY_Shift_L:
    case GDK_KEY_Shift_R: return VK_SHIFT;
    case GDK_KEY_Control_L:
    case GDK_KEY_Control_R: return VK_CONTROL;
    case GDK_KEY_Alt_L:
    case GDK_KEY_Alt_R:
    case GDK_KEY_Meta_L:
    // Meta is taken as Alt.
    case GDK_KEY_Meta_R: return VK_MENU;
    case GDK_KEY_Pause: return VK_PAUSE;
    case GDK_KEY_Caps_Lock: return VK_CAPITAL;
    case GDK_KEY_Escape: return VK_ESCAPE;
    case GDK_KEY_space:
    case GDK_KEY_KP_Space: return VK_SPACE;
    case GDK_KEY_Page_Up:
    case GDK_KEY_KP_Page_Up: return VK_PRIOR;
    case GDK_KEY_Page_Down:
    case GDK_KEY_KP_Page_Down: return VK_NEXT;
    case GDK_KEY_End:
    case GDK_KEY_KP_End: return VK_END;
    case GDK_KEY_Home:
    case GDK_KEY_KP_Home: return VK_HOME;
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left: return VK_LEFT;
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up: return VK_UP;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right: return VK_RIGHT;
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down: return VK_DOWN;
    case GDK_KEY_Insert:
    case GDK_KEY_KP_Insert: return VK_INSERT;
    case GDK_KEY_Delete:
    case GDK_KEY_KP_Delete: return VK_DELETE;
    default: return 0;
  }
}

}  // namespace

WPARAM VirtualKeyFromGdk(const GdkEventKey* event) {
  // Example: Shift+1 on a layout where that gives '!': GDK_KEY_exclam has no mapping, the lookup
  // with no modifiers gives GDK_KEY_1, so '1'.
  if (const WPARAM vk = FromKeyval(event->keyval)) return vk;
  // Shifted or otherwise translated symbols: the key's plain meaning (Shift+1 is '1').
  guint plain = 0;
  GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_window_get_display(event->window));
  // The event's group is kept, so the plain meaning comes from the same keyboard layout.
  if (keymap && gdk_keymap_translate_keyboard_state(keymap, event->hardware_keycode, static_cast<GdkModifierType>(0),
                                                    event->group, &plain, nullptr, nullptr, nullptr)) {
    return FromKeyval(plain);
  }
  // Reached when there is no keymap or the hardware key does not translate.
  return 0;
}

LPARAM ModifiersFromGdk(guint state) {
  LPARAM flags = 0;
  if (state & GDK_CONTROL_MASK) flags |= kKeyStateControl;
  if (state & GDK_SHIFT_MASK) flags |= kKeyStateShift;
  // MOD1 is taken as Alt; masks other than Control, Shift and MOD1 give no flag.
  if (state & GDK_MOD1_MASK) flags |= kKeyStateAlt;
  return flags;
}

}  // namespace ui
