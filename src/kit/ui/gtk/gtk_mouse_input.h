// The mouse in a GTK-shown kit window: hot and pushed states, clicks, the context menu
// and the wheel on the canvas; the caption moves the window and the skin's resize band
// resizes it. UI thread only.
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "kit/base/callback.h"
#include "platform/glib_ptr.h"
#include "kit/ui/ui_types.h"

namespace ui {

class Control;
class GtkWindowView;

class GtkMouseInput {
 public:
  explicit GtkMouseInput(GtkWindowView& view) : view_(view) {}
  GtkMouseInput(const GtkMouseInput&) = delete;
  GtkMouseInput& operator=(const GtkMouseInput&) = delete;

  // Listens to the view's canvas and, for the resize band, to its top-level window.
  // `size_box` is the skin's resize band (empty: the window is not resized by its edges).
  void Attach(GtkWidget* toplevel, GtkWidget* canvas, int caption_height, const UiRect& size_box);
  // The window is going: stops listening to it.
  void Detach();

 private:
  // A press on the caption's free part, which becomes a move once the pointer is dragged.
  struct MovePress {
    bool pending = false;
    UiPoint at;
    int root_x = 0, root_y = 0;
  };

  bool EdgeAt(int x, int y, GdkWindowEdge* edge) const;
  void SetHot(Control* target);
  void SetNamedCursor(const char* name);
  void ForgetEdgePress();
  void KeepKeyboardAfterClick(Control* clicked, const std::weak_ptr<nbase::WeakFlag>& clicked_alive);
  static gboolean OnMotion(GtkWidget*, GdkEventMotion* e, gpointer data);
  static gboolean OnScroll(GtkWidget*, GdkEventScroll* e, gpointer data);
  static gboolean OnLeave(GtkWidget*, GdkEventCrossing*, gpointer data);
  static gboolean OnPress(GtkWidget*, GdkEventButton* e, gpointer data);
  static gboolean OnRelease(GtkWidget*, GdkEventButton* e, gpointer data);
  static void OnEdgePressed(GtkGestureMultiPress* gesture, gint presses, gdouble x, gdouble y, gpointer data);

  GtkWindowView& view_;
  GObjectPtr<GtkGesture> edge_gesture_;
  int caption_height_ = 0;
  UiRect size_box_;
  Control* hot_ = nullptr;
  std::weak_ptr<nbase::WeakFlag> hot_flag_;
  Control* pressed_ = nullptr;
  std::weak_ptr<nbase::WeakFlag> pressed_flag_;
  MovePress move_press_;
};

}  // namespace ui
