// Owning handles for GLib/GObject objects of the GTK view.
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

// A source of the default main context, by id: removed when this goes unless it has
// run out (its callback calls Expired() before returning G_SOURCE_REMOVE).
class GSourceHandle {
 public:
  GSourceHandle() = default;
  ~GSourceHandle() { Remove(); }
  GSourceHandle(const GSourceHandle&) = delete;
  GSourceHandle& operator=(const GSourceHandle&) = delete;

  bool active() const { return id_ != 0; }
  void Reset(guint id) {
    Remove();
    id_ = id;
  }
  void Remove() {
    if (id_) g_source_remove(id_);
    id_ = 0;
  }
  void Expired() { id_ = 0; }

 private:
  guint id_ = 0;
};

}  // namespace ui
