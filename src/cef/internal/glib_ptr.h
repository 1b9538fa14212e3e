/*
 * Gives std::unique_ptr deleters for GLib's own release calls, so each handle type is released by
 * the matching GLib function when its owner goes.
 */
#pragma once
// Owning pointers for GLib/GObject handles of the engine layer.

#include <glib-object.h>

#include <memory>

struct GFreeDeleter {
  // g_free and g_strfreev accept null, so these two need no check; the other deleters test for
  // null before they unref or free.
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
  // Null stays null. Otherwise the added reference is the one this pointer drops, and the caller's
  // own reference is left untouched.
  return GObjectPtr<T>(p ? static_cast<T*>(g_object_ref(p)) : nullptr);
}
