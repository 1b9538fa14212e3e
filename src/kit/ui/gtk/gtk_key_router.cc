#include "kit/ui/gtk/gtk_key_router.h"

#include <algorithm>
#include <memory>

#include "kit/ui/gtk/gtk_keys.h"
#include "kit/ui/gtk/gtk_window_view.h"
#include "kit/ui/window.h"

namespace ui {

void GtkKeyRouter::Attach(GtkWidget* toplevel) {
  g_signal_connect(toplevel, "key-press-event", G_CALLBACK(OnKey), this);
  g_signal_connect(toplevel, "key-release-event", G_CALLBACK(OnKey), this);
}

// Keys go to the window's handlers first (shortcuts), then, when passed on, to the
// focused edit. A page with the focus owns its keys: only Ctrl combinations reach the
// window's handlers (before the page). The web view hands back the keys it did not
// use by dispatching the same event again; those go on through GTK's own handling.
gboolean GtkKeyRouter::OnKey(GtkWidget*, GdkEventKey* e, gpointer data) {
  auto* self = static_cast<GtkKeyRouter*>(data);
  GtkWindowView& view = self->view_;
  Window& window = view.window();
  // A disabled window (a modal dialog over it) takes no input at all.
  if (!window.IsWindowEnabled()) return TRUE;
  const bool down = e->type == GDK_KEY_PRESS;
  const WPARAM vk = VirtualKeyFromGdk(e);
  if (vk == 0) return FALSE;
  LPARAM modifiers = ModifiersFromGdk(e->state);
  // The state GDK reports is the one before this key: a modifier's own key changes it.
  const LPARAM own = vk == VK_CONTROL ? kKeyStateControl : vk == VK_SHIFT ? kKeyStateShift
                   : vk == VK_MENU    ? kKeyStateAlt     : 0;
  modifiers = down ? (modifiers | own) : (modifiers & ~own);
  // The page that gave this key back; it waits to see the key once more.
  // (The page may have moved the focus meanwhile: a Tab at its end leaves the page.)
  GObjectPtr<GtkWidget> giving_page;
  const KeySeen seen{e->type, e->keyval, e->hardware_keycode, e->time};
  auto pending = std::find_if(self->handed_to_page_.begin(), self->handed_to_page_.end(),
                              [&seen](const HandedKey& handed) { return handed.key == seen; });
  if (pending != self->handed_to_page_.end()) {
    giving_page = std::move(pending->page);
    self->handed_to_page_.erase(pending);
  } else if (!view.FocusIsOwn()) {
    // The window's Ctrl shortcuts come first, also in a page's field that would use
    // the key itself; what the window's handlers pass on goes to the page.
    if (modifiers & kKeyStateControl) {
      const std::weak_ptr<char> view_alive = view.life();
      const bool passed = window.DeliverKey(down ? WM_KEYDOWN : WM_KEYUP, vk, modifiers);
      if (view_alive.expired() || !view.widget() || !passed) return TRUE;
      if (view.FocusIsOwn()) return FALSE;
    }
    // Several keys may be on their way through the page at once (a key's release
    // follows its press before the page gave the press back); keys the page used never
    // come back, so only the latest few are remembered.
    if (self->handed_to_page_.size() >= kMaxHandedKeys) self->handed_to_page_.pop_front();
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(view.widget()));
    GObjectPtr<GtkWidget> page(focus ? GTK_WIDGET(g_object_ref(focus)) : nullptr);
    self->handed_to_page_.push_back(HandedKey{seen, std::move(page)});
    return FALSE;
  }
  if (giving_page) {
    // A page owns the keys it left unused (Esc closing its own pop-up, Tab at its end);
    // the window's handlers had its Ctrl shortcuts before it. The web view lets the
    // next arrival of a key it gave back through untouched; it must get that arrival,
    // or it would let the next key the user types go by unseen.
    if (gtk_window_get_focus(GTK_WINDOW(view.widget())) == giving_page.get()) return FALSE;
    if (gtk_widget_get_toplevel(giving_page.get()) == view.widget()) {
      gtk_widget_event(giving_page.get(), reinterpret_cast<GdkEvent*>(e));
    }
    return TRUE;
  }
  const std::weak_ptr<char> view_alive = view.life();
  bool passed = window.DeliverKey(down ? WM_KEYDOWN : WM_KEYUP, vk, modifiers);
  const uint32_t ch = gdk_keyval_to_unicode(e->keyval);
  // A key-down handler may have closed the window and still passed the key on.
  if (passed && !view_alive.expired() && down && ch >= 0x20 && ch != 0x7F &&
      !(modifiers & (kKeyStateControl | kKeyStateAlt))) {
    passed = window.DeliverKey(WM_CHAR, ch, modifiers);
  }
  // Kept by a handler (or the window is gone): the key ends here.
  if (view_alive.expired() || !passed) return TRUE;
  return FALSE;
}

}  // namespace ui
