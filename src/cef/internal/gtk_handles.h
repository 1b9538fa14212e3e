#pragma once
// Handles of the engine layer that undo a connection or a placement when they go: what an
// open browser holds of GTK besides its references (glib_ptr.h). UI thread only.

#include <gtk/gtk.h>

namespace cef_internal {

// The handlers one owner connected to one object, disconnected together when this goes.
// The object is watched weakly: one that went first took its handlers with it.
class SignalHandlers {
 public:
  SignalHandlers() = default;
  ~SignalHandlers() { Disconnect(); }
  SignalHandlers(const SignalHandlers&) = delete;
  SignalHandlers& operator=(const SignalHandlers&) = delete;

  // From now on the handlers that `owner` connects to `instance` are this one's.
  void Watch(gpointer instance, gpointer owner) {
    Disconnect();
    instance_ = instance;
    owner_ = owner;
    if (instance_) g_object_add_weak_pointer(G_OBJECT(instance_), &instance_);
  }
  void Disconnect() {
    if (!instance_) return;
    g_object_remove_weak_pointer(G_OBJECT(instance_), &instance_);
    g_signal_handlers_disconnect_by_data(instance_, owner_);
    instance_ = nullptr;
  }

 private:
  gpointer instance_ = nullptr;
  gpointer owner_ = nullptr;
};

// A widget that is destroyed when this goes; the references that keep it alive until then
// are held elsewhere (destroying takes a widget out of its parent and ends its signals).
class WidgetDestroyer {
 public:
  WidgetDestroyer() = default;
  ~WidgetDestroyer() {
    if (widget_) gtk_widget_destroy(widget_);
  }
  WidgetDestroyer(const WidgetDestroyer&) = delete;
  WidgetDestroyer& operator=(const WidgetDestroyer&) = delete;

  void Set(GtkWidget* widget) { widget_ = widget; }

 private:
  GtkWidget* widget_ = nullptr;
};

// A widget that another object owns, shown for a while inside a container of ours: watched
// weakly, and taken out of the container when this goes so that it outlives the container.
class BorrowedWidget {
 public:
  BorrowedWidget() = default;
  ~BorrowedWidget() {
    if (!widget_) return;
    g_object_remove_weak_pointer(G_OBJECT(widget_), reinterpret_cast<gpointer*>(&widget_));
    if (container_ && gtk_widget_get_parent(widget_) == container_) {
      gtk_container_remove(GTK_CONTAINER(container_), widget_);
    }
  }
  BorrowedWidget(const BorrowedWidget&) = delete;
  BorrowedWidget& operator=(const BorrowedWidget&) = delete;

  // Once only: a borrowed widget is not exchanged.
  void Borrow(GtkWidget* widget) {
    widget_ = widget;
    g_object_add_weak_pointer(G_OBJECT(widget_), reinterpret_cast<gpointer*>(&widget_));
  }
  // The container it is shown in now; it outlives this.
  void ShownIn(GtkWidget* container) { container_ = container; }
  GtkWidget* get() const { return widget_; }

 private:
  GtkWidget* widget_ = nullptr;
  GtkWidget* container_ = nullptr;
};

}  // namespace cef_internal
