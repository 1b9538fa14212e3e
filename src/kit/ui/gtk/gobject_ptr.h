// Owning pointers for GLib/GObject handles of the GTK view.
#pragma once

#include <memory>

#include <glib-object.h>

namespace ui {

struct GObjectDeleter {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};

template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter>;

}  // namespace ui
