// Input for windowless browsers: the owner's mouse and key events are replayed into
// the off-screen web view as GDK events.

#include <gtk/gtk.h>

#include "cef/internal/browser_impl.h"

namespace cef_internal {
namespace {

GdkModifierType ModifiersOf(uint32_t flags) {
  int state = 0;
  if (flags & EVENTFLAG_SHIFT_DOWN) state |= GDK_SHIFT_MASK;
  if (flags & EVENTFLAG_CONTROL_DOWN) state |= GDK_CONTROL_MASK;
  if (flags & EVENTFLAG_ALT_DOWN) state |= GDK_MOD1_MASK;
  if (flags & EVENTFLAG_LEFT_MOUSE_BUTTON) state |= GDK_BUTTON1_MASK;
  if (flags & EVENTFLAG_MIDDLE_MOUSE_BUTTON) state |= GDK_BUTTON2_MASK;
  if (flags & EVENTFLAG_RIGHT_MOUSE_BUTTON) state |= GDK_BUTTON3_MASK;
  if (flags & EVENTFLAG_CAPS_LOCK_ON) state |= GDK_LOCK_MASK;
  return static_cast<GdkModifierType>(state);
}

// Windows virtual-key codes of the keys that have no character.
guint KeyvalOf(int windows_key_code) {
  switch (windows_key_code) {
    case 0x08: return GDK_KEY_BackSpace;
    case 0x09: return GDK_KEY_Tab;
    case 0x0D: return GDK_KEY_Return;
    case 0x1B: return GDK_KEY_Escape;
    case 0x21: return GDK_KEY_Page_Up;
    case 0x22: return GDK_KEY_Page_Down;
    case 0x23: return GDK_KEY_End;
    case 0x24: return GDK_KEY_Home;
    case 0x25: return GDK_KEY_Left;
    case 0x26: return GDK_KEY_Up;
    case 0x27: return GDK_KEY_Right;
    case 0x28: return GDK_KEY_Down;
    case 0x2E: return GDK_KEY_Delete;
    default: return 0;
  }
}

GdkDevice* PointerDevice() {
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  return seat ? gdk_seat_get_pointer(seat) : nullptr;
}

GdkDevice* KeyboardDevice() {
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  return seat ? gdk_seat_get_keyboard(seat) : nullptr;
}

void Deliver(GtkWidget* view, GdkEvent* event, GdkDevice* device) {
  GdkWindow* window = gtk_widget_get_window(view);
  if (!window) {
    gdk_event_free(event);
    return;
  }
  event->any.window = GDK_WINDOW(g_object_ref(window));
  event->any.send_event = TRUE;
  if (device) gdk_event_set_device(event, device);
  gtk_widget_event(view, event);
  gdk_event_free(event);
}

}  // namespace

void BrowserImpl::SendMouseClickEvent(const CefMouseEvent& event, cef_mouse_button_type_t type,
                                      bool mouse_up, int click_count) {
  if (!view_ || kind_ != Kind::kWindowless) return;
  GdkEventType event_type = mouse_up ? GDK_BUTTON_RELEASE
                            : click_count >= 2 ? GDK_2BUTTON_PRESS
                                               : GDK_BUTTON_PRESS;
  GdkEvent* gdk_event = gdk_event_new(event_type);
  gdk_event->button.x = event.x;
  gdk_event->button.y = event.y;
  gdk_event->button.button = type == MBT_LEFT ? 1 : type == MBT_MIDDLE ? 2 : 3;
  gdk_event->button.state = ModifiersOf(event.modifiers);
  gdk_event->button.time = GDK_CURRENT_TIME;
  Deliver(GTK_WIDGET(view_), gdk_event, PointerDevice());
}

void BrowserImpl::SendMouseMoveEvent(const CefMouseEvent& event, bool mouse_leave) {
  if (!view_ || kind_ != Kind::kWindowless) return;
  GdkEvent* gdk_event;
  if (mouse_leave) {
    gdk_event = gdk_event_new(GDK_LEAVE_NOTIFY);
    gdk_event->crossing.x = event.x;
    gdk_event->crossing.y = event.y;
  } else {
    gdk_event = gdk_event_new(GDK_MOTION_NOTIFY);
    gdk_event->motion.x = event.x;
    gdk_event->motion.y = event.y;
    gdk_event->motion.state = ModifiersOf(event.modifiers);
    gdk_event->motion.time = GDK_CURRENT_TIME;
  }
  Deliver(GTK_WIDGET(view_), gdk_event, PointerDevice());
}

void BrowserImpl::SendMouseWheelEvent(const CefMouseEvent& event, int delta_x, int delta_y) {
  if (!view_ || kind_ != Kind::kWindowless) return;
  GdkEvent* gdk_event = gdk_event_new(GDK_SCROLL);
  gdk_event->scroll.x = event.x;
  gdk_event->scroll.y = event.y;
  gdk_event->scroll.direction = GDK_SCROLL_SMOOTH;
  // One notch of a wheel is 120 units.
  gdk_event->scroll.delta_x = -delta_x / 120.0;
  gdk_event->scroll.delta_y = -delta_y / 120.0;
  gdk_event->scroll.state = ModifiersOf(event.modifiers);
  gdk_event->scroll.time = GDK_CURRENT_TIME;
  Deliver(GTK_WIDGET(view_), gdk_event, PointerDevice());
}

void BrowserImpl::SendKeyEvent(const CefKeyEvent& event) {
  if (!view_ || kind_ != Kind::kWindowless) return;
  guint keyval = event.type == KEYEVENT_CHAR ? gdk_unicode_to_keyval(event.character)
                                             : KeyvalOf(event.windows_key_code);
  if (!keyval) return;
  // Characters arrive as press and release of their key; named keys as they happen.
  const bool press = event.type != KEYEVENT_KEYUP;
  const bool release = event.type == KEYEVENT_KEYUP || event.type == KEYEVENT_CHAR;
  for (int pass = 0; pass < 2; ++pass) {
    if ((pass == 0 && !press) || (pass == 1 && !release)) continue;
    GdkEvent* gdk_event = gdk_event_new(pass == 0 ? GDK_KEY_PRESS : GDK_KEY_RELEASE);
    gdk_event->key.keyval = keyval;
    gdk_event->key.state = ModifiersOf(event.modifiers);
    gdk_event->key.time = GDK_CURRENT_TIME;
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()),
                                          keyval, &keys, &count) && count > 0) {
      gdk_event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    }
    g_free(keys);
    Deliver(GTK_WIDGET(view_), gdk_event, KeyboardDevice());
  }
}

void BrowserImpl::SendFocusEvent(bool set_focus) {
  if (!view_ || kind_ != Kind::kWindowless) return;
  GdkEvent* gdk_event = gdk_event_new(GDK_FOCUS_CHANGE);
  gdk_event->focus_change.in = set_focus;
  Deliver(GTK_WIDGET(view_), gdk_event, KeyboardDevice());
}


}  // namespace cef_internal
