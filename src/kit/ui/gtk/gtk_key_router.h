// The keys of a GTK-shown kit window: the window's handlers first (shortcuts), then the
// focused entry; a web page placed in the window owns its keys but for the window's
// Ctrl shortcuts, and the keys it gives back go on through GTK. UI thread only.
#pragma once

#include <gtk/gtk.h>

#include <cstddef>
#include <deque>

#include "platform/glib_ptr.h"

namespace ui {

class GtkWindowView;

class GtkKeyRouter {
 public:
  explicit GtkKeyRouter(GtkWindowView& view) : view_(view) {}
  GtkKeyRouter(const GtkKeyRouter&) = delete;
  GtkKeyRouter& operator=(const GtkKeyRouter&) = delete;

  // Listens to the keys of the view's top-level window, before the window's own handling
  // (which hands keys to the focused widget).
  void Attach(GtkWidget* toplevel);

 private:
  struct KeySeen {
    GdkEventType type = GDK_NOTHING;
    guint keyval = 0;
    guint16 keycode = 0;
    guint32 time = 0;
    bool operator==(const KeySeen& o) const {
      return type == o.type && keyval == o.keyval && keycode == o.keycode && time == o.time;
    }
  };
  // A key handed to a page that may come back, with the page it went to.
  struct HandedKey {
    KeySeen key;
    GObjectPtr<GtkWidget> page;
  };
  static constexpr size_t kMaxHandedKeys = 16;

  static gboolean OnKey(GtkWidget*, GdkEventKey* e, gpointer data);

  GtkWindowView& view_;
  std::deque<HandedKey> handed_to_page_;
};

}  // namespace ui
