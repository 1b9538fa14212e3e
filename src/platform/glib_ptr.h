#pragma once
// Owning holders for GLib/GObject handles, for every layer that speaks GLib (header only).

#include <glib-object.h>

#include <memory>

struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
struct GObjectDeleter {
  void operator()(gpointer p) const { if (p) g_object_unref(p); }
};
struct GVariantDeleter {
  void operator()(GVariant* p) const { if (p) g_variant_unref(p); }
};
struct GErrorDeleter {
  void operator()(GError* p) const { if (p) g_error_free(p); }
};
struct GStrvDeleter {
  void operator()(gchar** p) const { g_strfreev(p); }
};
struct GUriDeleter {
  void operator()(GUri* p) const { if (p) g_uri_unref(p); }
};

template <class T>
using GUniquePtr = std::unique_ptr<T, GFreeDeleter>;
using GCharPtr = GUniquePtr<gchar>;
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter>;
using GVariantPtr = std::unique_ptr<GVariant, GVariantDeleter>;
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;
using GStrvPtr = std::unique_ptr<gchar*, GStrvDeleter>;
using GUriPtr = std::unique_ptr<GUri, GUriDeleter>;

// Takes a new reference (for borrowed GObjects).
template <class T>
GObjectPtr<T> RefObject(T* p) {
  return GObjectPtr<T>(p ? static_cast<T*>(g_object_ref(p)) : nullptr);
}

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
