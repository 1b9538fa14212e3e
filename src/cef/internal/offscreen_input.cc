// Input for windowless browsers: the owner's mouse and key events are replayed into
// the off-screen web view as GDK events.

#include <gtk/gtk.h>

#include <algorithm>

#include "cef/cef_event_flags.h"
#include "cef/internal/browser_impl.h"
#include "cef/internal/offscreen_popup.h"

namespace cef_internal {
namespace {

// Windows virtual-key codes of keys without a character, and of letters and digits.
guint KeyvalOfWindowsCode(int code, bool shift) {
  // Keys without a character come from this table. Letters, digits and F1 to F12 follow by offset,
  // so 'C' (0x43) gives GDK_KEY_C with shift and GDK_KEY_c without, and 0x72 gives F3. Any other
  // code gives 0, meaning no key.
  switch (code) {
    case 0x08: return GDK_KEY_BackSpace;
    case 0x09: return GDK_KEY_Tab;
    case 0x0D: return GDK_KEY_Return;
    case 0x1B: return GDK_KEY_Escape;
    case 0x20: return GDK_KEY_space;
    case 0x21: return GDK_KEY_Page_Up;
    case 0x22: return GDK_KEY_Page_Down;
    case 0x23: return GDK_KEY_End;
    case 0x24: return GDK_KEY_Home;
    case 0x25: return GDK_KEY_Left;
    case 0x26: return GDK_KEY_Up;
    case 0x27: return GDK_KEY_Right;
    case 0x28: return GDK_KEY_Down;
    case 0x2D: return GDK_KEY_Insert;
    case 0x2E: return GDK_KEY_Delete;
    default: break;
  }
  if (code >= 'A' && code <= 'Z') return shift ? GDK_KEY_A + (code - 'A') : GDK_KEY_a + (code - 'A');
  if (code >= '0' && code <= '9') return GDK_KEY_0 + (code - '0');
  if (code >= 0x70 && code <= 0x7B) return GDK_KEY_F1 + (code - 0x70);
  return 0;
}

// Keys are looked up in the default display's keymap, the one the offscreen view's events are read
// against.
GdkKeymap* Keymap() { return gdk_keymap_get_for_display(gdk_display_get_default()); }

// The key value the X key code gives with these modifiers.
guint KeyvalOfNativeCode(int keycode, GdkModifierType state) {
  guint keyval = 0;
  // Zero or a negative code means the owner gave no native code, and the caller then falls back to
  // the Windows code.
  if (keycode <= 0) return 0;
  // Translated in group 0 with the given modifiers, so the same key code yields 'a' or 'A'
  // depending on whether shift is in `state`.
  if (!gdk_keymap_translate_keyboard_state(Keymap(), static_cast<guint>(keycode), state, 0, &keyval, nullptr,
                                           nullptr, nullptr)) {
    return 0;
  }
  return keyval;
}

// The first hardware key that produces the key value, or 0 when the keymap has none. It fills in
// the key code for events that arrive without one.
guint16 NativeCodeOfKeyval(guint keyval) {
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  guint16 code = 0;
  if (gdk_keymap_get_entries_for_keyval(Keymap(), keyval, &keys, &count) && count > 0) {
    code = static_cast<guint16>(keys[0].keycode);
  }
  g_free(keys);
  return code;
}

// False for keys with no character (gdk_keyval_to_unicode gives 0), for control characters below
// 0x20 and for DEL.
bool TypesCharacter(guint keyval) {
  const gunichar c = gdk_keyval_to_unicode(keyval);
  return c >= 0x20 && c != 0x7f;
}

// Null when the display has no default seat. Deliver then leaves the event's device unset.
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
  // A view without a GDK window (not realized) cannot take the event, so it is freed and dropped.
  if (!window) {
    gdk_event_free(event);
    return;
  }
  // The event holds its own reference to the window, which gdk_event_free releases along with the
  // event.
  event->any.window = GDK_WINDOW(g_object_ref(window));
  event->any.send_event = TRUE;
  if (device) gdk_event_set_device(event, device);
  // The event is handed straight to the view's widget, bypassing the main loop, and is marked
  // synthetic by send_event.
  gtk_widget_event(view, event);
  gdk_event_free(event);
}

void DeliverKey(GtkWidget* view, bool press, guint keyval, guint16 keycode, GdkModifierType state) {
  GdkEvent* gdk_event = gdk_event_new(press ? GDK_KEY_PRESS : GDK_KEY_RELEASE);
  gdk_event->key.keyval = keyval;
  gdk_event->key.state = state;
  gdk_event->key.time = GDK_CURRENT_TIME;
  // A zero code is replaced by the keymap's first key for the value, so the view always sees a
  // hardware code when one exists.
  gdk_event->key.hardware_keycode = keycode ? keycode : NativeCodeOfKeyval(keyval);
  Deliver(view, gdk_event, KeyboardDevice());
}

}  // namespace

void BrowserImpl::SendMouseClickEvent(const CefMouseEvent& event, cef_mouse_button_type_t type,
                                      bool mouse_up, int click_count) {
  CEF_CHECK_THREAD(thread_checker_);
  GtkWidget* target = OffscreenWidget();
  if (!target) return;
  // While a drop-down list is open it takes every click, because its MouseClick returns true on
  // each path. The page then sees neither the press nor the release.
  if (popup() && popup()->MouseClick(event.x, event.y, mouse_up)) return;
  GdkEventType event_type = mouse_up ? GDK_BUTTON_RELEASE
                            : click_count >= 2 ? GDK_2BUTTON_PRESS
                                               : GDK_BUTTON_PRESS;
  GdkEvent* gdk_event = gdk_event_new(event_type);
  gdk_event->button.x = event.x;
  gdk_event->button.y = event.y;
  // Where the user clicked on the screen: menus the page opens appear there.
  int screen_x = event.x, screen_y = event.y;
  // Without a render handler the view coordinates stand in as screen coordinates.
  if (auto handler = RenderHandler()) handler->GetScreenPoint(this, event.x, event.y, screen_x, screen_y);
  gdk_event->button.x_root = screen_x;
  gdk_event->button.y_root = screen_y;
  // Every button other than left and middle is sent as the right button (3).
  gdk_event->button.button = type == MBT_LEFT ? 1 : type == MBT_MIDDLE ? 2 : 3;
  gdk_event->button.state = CefGdkStateOfEventFlags(event.modifiers);
  gdk_event->button.time = GDK_CURRENT_TIME;
  // One bit per button in held_buttons_.mask: left 0x1, middle 0x2, right 0x4.
  const guint bit = 1u << (gdk_event->button.button - 1);
  // A release whose press the page never saw (it went elsewhere, or the page was told of the
  // release when the mouse was lost) is not the page's.
  if (mouse_up && !(held_buttons_.mask & bit)) {
    gdk_event_free(gdk_event);
    return;
  }
  // The last position and modifiers are kept so that SendCaptureLostEvent can release the buttons
  // where the pointer last was.
  held_buttons_.mask = mouse_up ? held_buttons_.mask & ~bit : held_buttons_.mask | bit;
  held_buttons_.x = event.x;
  held_buttons_.y = event.y;
  held_buttons_.modifiers = static_cast<int>(event.modifiers);
  Deliver(target, gdk_event, PointerDevice());
}

// The owner lost the mouse (another window or a menu took it) while the page may be in
// the middle of a press: the page is told each held button is up, where the pointer was
// last seen, so a drag or selection ends instead of following the next moves.
void BrowserImpl::SendCaptureLostEvent() {
  CEF_CHECK_THREAD(thread_checker_);
  GtkWidget* target = OffscreenWidget();
  if (!target) return;
  for (guint button = 1; button <= 3; ++button) {
    if (!(held_buttons_.mask & (1u << (button - 1)))) continue;
    CefMouseEvent event;
    event.x = static_cast<int>(held_buttons_.x);
    event.y = static_cast<int>(held_buttons_.y);
    event.modifiers = static_cast<uint32_t>(held_buttons_.modifiers);
    // This re-enters SendMouseClickEvent as a release. The button's bit is still set, so the
    // release passes the held check and clears the bit.
    SendMouseClickEvent(event, button == 1 ? MBT_LEFT : button == 2 ? MBT_MIDDLE : MBT_RIGHT, true, 1);
  }
  // The mask is cleared even when the popup took a release and the bit was left set, so no button
  // stays held afterwards.
  held_buttons_.mask = 0;
}

void BrowserImpl::SendMouseMoveEvent(const CefMouseEvent& event, bool mouse_leave) {
  CEF_CHECK_THREAD(thread_checker_);
  GtkWidget* target = OffscreenWidget();
  if (!target) return;
  // A leave event keeps the last position inside the view, so a later capture-lost release lands
  // there and not at the leave point.
  if (!mouse_leave) {
    held_buttons_.x = event.x;
    held_buttons_.y = event.y;
  }
  // Moves over an open list go to the list. Moves outside it, and every leave, still reach the
  // page.
  if (popup() && !mouse_leave && popup()->MouseMove(event.x, event.y)) return;
  GdkEvent* gdk_event;
  if (mouse_leave) {
    gdk_event = gdk_event_new(GDK_LEAVE_NOTIFY);
    gdk_event->crossing.x = event.x;
    gdk_event->crossing.y = event.y;
  } else {
    gdk_event = gdk_event_new(GDK_MOTION_NOTIFY);
    gdk_event->motion.x = event.x;
    gdk_event->motion.y = event.y;
    gdk_event->motion.state = CefGdkStateOfEventFlags(event.modifiers);
    gdk_event->motion.time = GDK_CURRENT_TIME;
  }
  Deliver(target, gdk_event, PointerDevice());
}

void BrowserImpl::SendMouseWheelEvent(const CefMouseEvent& event, int delta_x, int delta_y) {
  CEF_CHECK_THREAD(thread_checker_);
  GtkWidget* target = OffscreenWidget();
  if (!target) return;
  GdkEvent* gdk_event = gdk_event_new(GDK_SCROLL);
  gdk_event->scroll.x = event.x;
  gdk_event->scroll.y = event.y;
  gdk_event->scroll.direction = GDK_SCROLL_SMOOTH;
  // One notch of a wheel is 120 units.
  gdk_event->scroll.delta_x = -delta_x / 120.0;
  gdk_event->scroll.delta_y = -delta_y / 120.0;
  gdk_event->scroll.state = CefGdkStateOfEventFlags(event.modifiers);
  gdk_event->scroll.time = GDK_CURRENT_TIME;
  Deliver(target, gdk_event, PointerDevice());
}

void BrowserImpl::SendKeyEvent(const CefKeyEvent& event) {
  CEF_CHECK_THREAD(thread_checker_);
  GtkWidget* target = OffscreenWidget();
  if (!target) return;
  const GdkModifierType state = CefGdkStateOfEventFlags(event.modifiers);
  if (popup()) {
    // An open drop-down list has the keyboard.
    if (event.type == KEYEVENT_RAWKEYDOWN || event.type == KEYEVENT_KEYDOWN) {
      // The native code is tried first. The Windows code is the fallback, without shift, since the
      // list only acts on arrows, Return, space and Escape.
      guint keyval = KeyvalOfNativeCode(event.native_key_code, state);
      if (!keyval) keyval = KeyvalOfWindowsCode(event.windows_key_code, false);
      popup()->Key(keyval);
    }
    return;
  }
  // Control or Alt makes the key a shortcut. Its key down is sent even when it types a character,
  // and its KEYEVENT_CHAR is dropped.
  const bool shortcut = event.modifiers & (EVENTFLAG_CONTROL_DOWN | EVENTFLAG_ALT_DOWN);
  if (event.type == KEYEVENT_CHAR) {
    // Control characters and shortcuts came with their key down already.
    if (shortcut || event.character < 0x20 || event.character == 0x7f) return;
    guint keyval = KeyvalOfNativeCode(event.native_key_code, state);
    // When the native key translates to a different character than the one typed (as under another
    // layout or an input method), the key value is taken from the character itself.
    if (gdk_keyval_to_unicode(keyval) != event.character) keyval = gdk_unicode_to_keyval(event.character);
    // The native code is kept only when it really produces this character. Otherwise DeliverKey
    // looks one up for the key value.
    const guint16 code = gdk_keyval_to_unicode(keyval) == event.character && event.native_key_code > 0
                             ? static_cast<guint16>(event.native_key_code)
                             : 0;
    // Each character is typed as a press immediately followed by a release of the same key.
    DeliverKey(target, true, keyval, code, state);
    DeliverKey(target, false, keyval, code, state);
    return;
  }
  guint keyval = KeyvalOfNativeCode(event.native_key_code, state);
  // Here shift does pick the letter's case, unlike the fallback used for the drop-down list.
  if (!keyval) keyval = KeyvalOfWindowsCode(event.windows_key_code, event.modifiers & EVENTFLAG_SHIFT_DOWN);
  if (!keyval) return;
  // A key that types a character does so through its KEYEVENT_CHAR.
  if (TypesCharacter(keyval) && !shortcut) return;
  // RAWKEYDOWN and KEYDOWN both send a press, and KEYUP sends a release. A negative native code
  // becomes 0, so DeliverKey looks the key code up.
  DeliverKey(target, event.type != KEYEVENT_KEYUP, keyval, static_cast<guint16>(std::max(event.native_key_code, 0)),
             state);
}

void BrowserImpl::ImeCommitText(const CefString& text, const CefRange&, int) {
  CEF_CHECK_THREAD(thread_checker_);
  // The range and cursor arguments are ignored, and an empty commit does nothing.
  if (!view() || !OffscreenWidget() || text.empty()) return;
  // Committed text is inserted with the editing command rather than as key events, so characters
  // the keymap cannot produce still arrive.
  webkit_web_view_execute_editing_command_with_argument(view(), "InsertText", text.c_str());
}

void BrowserImpl::SendFocusEvent(bool set_focus) {
  CEF_CHECK_THREAD(thread_checker_);
  GtkWidget* target = OffscreenWidget();
  if (!target) return;
  // The widget takes GTK focus before the focus-in event is delivered. Losing focus only sends the
  // focus-out event.
  if (set_focus) gtk_widget_grab_focus(target);
  GdkEvent* gdk_event = gdk_event_new(GDK_FOCUS_CHANGE);
  gdk_event->focus_change.in = set_focus;
  Deliver(target, gdk_event, KeyboardDevice());
}

}  // namespace cef_internal
