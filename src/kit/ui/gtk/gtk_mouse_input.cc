#include "kit/ui/gtk/gtk_mouse_input.h"

#include "kit/ui/box.h"
#include "kit/ui/control.h"
#include "kit/ui/gtk/gtk_hit_test.h"
#include "kit/ui/gtk/gtk_window_view.h"
#include "kit/ui/keyboard_focus.h"
#include "kit/ui/window.h"

namespace ui {
namespace {

constexpr int kWheelStep = 48;  // pixels per wheel notch

Control* Alive(Control* c, const std::weak_ptr<nbase::WeakFlag>& flag) { return flag.expired() ? nullptr : c; }

}  // namespace

void GtkMouseInput::Attach(GtkWidget* toplevel, GtkWidget* canvas, int caption_height, const UiRect& size_box) {
  caption_height_ = caption_height;
  size_box_ = size_box;
  g_signal_connect(canvas, "scroll-event", G_CALLBACK(OnScroll), this);
  g_signal_connect(canvas, "motion-notify-event", G_CALLBACK(OnMotion), this);
  g_signal_connect(canvas, "button-press-event", G_CALLBACK(OnPress), this);
  g_signal_connect(canvas, "button-release-event", G_CALLBACK(OnRelease), this);
  g_signal_connect(canvas, "leave-notify-event", G_CALLBACK(OnLeave), this);
  // The edges resize the window even where a native view (a page) covers them: the
  // press is seen on its way down to that view.
  edge_gesture_.reset(gtk_gesture_multi_press_new(toplevel));
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(edge_gesture_.get()), GTK_PHASE_CAPTURE);
  g_signal_connect(edge_gesture_.get(), "pressed", G_CALLBACK(OnEdgePressed), this);
}

void GtkMouseInput::Detach() {
  if (edge_gesture_) g_signal_handlers_disconnect_by_data(edge_gesture_.get(), this);
  edge_gesture_.reset();
}

// The resize band of the skin under a point of the window, when the window can be
// resized there now.
bool GtkMouseInput::EdgeAt(int x, int y, GdkWindowEdge* edge) const {
  if (!view_.widget() || view_.window().IsMaximized()) return false;
  GtkWidget* canvas = view_.canvas();
  return ui::EdgeAt(size_box_, gtk_widget_get_allocated_width(canvas), gtk_widget_get_allocated_height(canvas), x, y,
                    edge);
}

void GtkMouseInput::SetHot(Control* target) {
  Control* old = Alive(hot_, hot_flag_);
  if (old == target) return;
  if (old && old->GetState() == ControlState::kHot) old->SetState(ControlState::kNormal);
  hot_ = target;
  hot_flag_ = target ? target->GetWeakFlag() : std::weak_ptr<nbase::WeakFlag>();
  if (target && target->GetState() == ControlState::kNormal) target->SetState(ControlState::kHot);
}

void GtkMouseInput::SetNamedCursor(const char* name) {
  GtkWidget* canvas = view_.canvas();
  if (!canvas || !gtk_widget_get_window(canvas)) return;
  GObjectPtr<GdkCursor> cursor(gdk_cursor_new_from_name(gtk_widget_get_display(canvas), name));
  gdk_window_set_cursor(gtk_widget_get_window(canvas), cursor.get());
}

// A click on the window's own content (its caption, a toolbar, a tab's header) leaves
// the keyboard with the window, even when the click showed a page that took it. The
// click may have destroyed what it clicked (a tab's close button): `clicked_alive` was
// taken before the click acted.
void GtkMouseInput::KeepKeyboardAfterClick(Control* clicked, const std::weak_ptr<nbase::WeakFlag>& clicked_alive) {
  if (!view_.widget() || view_.FocusIsOwn()) return;
  gtk_widget_grab_focus(view_.canvas());
  view_.window().OnViewFocusedControl(!clicked_alive.expired() && IsTabStop(clicked) ? clicked : nullptr);
}

gboolean GtkMouseInput::OnMotion(GtkWidget*, GdkEventMotion* e, gpointer data) {
  auto* self = static_cast<GtkMouseInput*>(data);
  MovePress& press = self->move_press_;
  if (press.pending && (e->state & GDK_BUTTON1_MASK) &&
      gtk_drag_check_threshold(self->view_.canvas(), press.at.x, press.at.y, static_cast<int>(e->x),
                               static_cast<int>(e->y))) {
    press.pending = false;
    self->ForgetEdgePress();
    gtk_window_begin_move_drag(GTK_WINDOW(self->view_.widget()), 1, press.root_x, press.root_y, e->time);
    return TRUE;
  }
  Control* under = nullptr;
  Control* target = TargetAt(self->view_.window(), UiPoint{static_cast<int>(e->x), static_cast<int>(e->y)}, &under);
  if (!Alive(self->pressed_, self->pressed_flag_)) self->SetHot(target);
  GdkWindowEdge edge;
  if (self->EdgeAt(static_cast<int>(e->x), static_cast<int>(e->y), &edge)) {
    self->SetNamedCursor(EdgeCursorName(edge));
  } else {
    self->SetNamedCursor(CursorNameUnder(under));
  }
  return TRUE;
}

// The wheel scrolls the nearest scrolled box under the pointer.
gboolean GtkMouseInput::OnScroll(GtkWidget*, GdkEventScroll* e, gpointer data) {
  auto* self = static_cast<GtkMouseInput*>(data);
  double dy = 0;
  if (e->direction == GDK_SCROLL_UP) dy = -1;
  if (e->direction == GDK_SCROLL_DOWN) dy = 1;
  if (e->direction == GDK_SCROLL_SMOOTH) dy = e->delta_y;
  if (dy == 0) return FALSE;
  Control* hit = self->view_.window().FindControlAt(UiPoint{static_cast<int>(e->x), static_cast<int>(e->y)});
  for (Control* c = hit; c; c = c->GetParent()) {
    auto* box = dynamic_cast<Box*>(c);
    if (box && box->GetScrollRange() > 0) {
      box->ScrollBy(static_cast<int>(dy * kWheelStep));
      return TRUE;
    }
  }
  return FALSE;
}

gboolean GtkMouseInput::OnLeave(GtkWidget*, GdkEventCrossing*, gpointer data) {
  auto* self = static_cast<GtkMouseInput*>(data);
  if (!Alive(self->pressed_, self->pressed_flag_)) self->SetHot(nullptr);
  return TRUE;
}

gboolean GtkMouseInput::OnPress(GtkWidget*, GdkEventButton* e, gpointer data) {
  auto* self = static_cast<GtkMouseInput*>(data);
  if (e->type != GDK_BUTTON_PRESS) return TRUE;  // double clicks are two clicks already
  Window& window = self->view_.window();
  const UiPoint p{static_cast<int>(e->x), static_cast<int>(e->y)};
  Control* under = nullptr;
  Control* target = TargetAt(window, p, &under);
  const auto target_alive = target ? target->GetWeakFlag() : std::weak_ptr<nbase::WeakFlag>();
  if (e->button == 3) {
    if (under) under->SendEvent(kEventMouseMenu, 0, 0, p);
    return TRUE;
  }
  if (e->button != 1) return TRUE;
  GdkWindowEdge edge;
  if (self->EdgeAt(p.x, p.y, &edge)) {
    self->ForgetEdgePress();
    gtk_window_begin_resize_drag(GTK_WINDOW(self->view_.widget()), edge, 1, static_cast<int>(e->x_root),
                                 static_cast<int>(e->y_root), e->time);
    return TRUE;
  }
  // A window that opened without the keyboard (the message centre, shown on hover) takes
  // it once the user clicks into it; one that never takes it (a toast) stays without.
  GtkWindow* toplevel = GTK_WINDOW(self->view_.widget());
  if (toplevel && !gtk_window_is_active(toplevel) && gtk_window_get_accept_focus(toplevel)) {
    gtk_window_present_with_time(toplevel, e->time);
  }
  // A click on the window's own content takes the keyboard focus from an edit or a page.
  GtkWidget* canvas = self->view_.canvas();
  if (!gtk_widget_has_focus(canvas)) gtk_widget_grab_focus(canvas);
  const std::weak_ptr<char> view_alive = self->view_.life();
  window.OnViewFocusedControl(IsTabStop(target) ? target : nullptr);
  if (view_alive.expired() || (target && target_alive.expired())) return TRUE;
  if (!target) {
    // The caption moves the window once the pointer is dragged (OnMotion): a plain
    // click leaves the window manager out, whose grab would take the keyboard away and
    // give it back to wherever the window's activation puts it (a page).
    if (p.y < self->caption_height_ && self->view_.widget()) {
      self->move_press_ = MovePress{true, p, static_cast<int>(e->x_root), static_cast<int>(e->y_root)};
    }
    return TRUE;
  }
  self->pressed_ = target;
  self->pressed_flag_ = target_alive;
  target->SetState(ControlState::kPushed);
  target->SendEvent(kEventButtonDown, 0, 0, p);
  if (!view_alive.expired()) self->KeepKeyboardAfterClick(target, target_alive);
  return TRUE;
}

gboolean GtkMouseInput::OnRelease(GtkWidget*, GdkEventButton* e, gpointer data) {
  auto* self = static_cast<GtkMouseInput*>(data);
  if (e->button != 1) return TRUE;
  self->move_press_.pending = false;
  Control* pressed = Alive(self->pressed_, self->pressed_flag_);
  const std::weak_ptr<nbase::WeakFlag> pressed_alive = std::move(self->pressed_flag_);
  self->pressed_ = nullptr;
  self->pressed_flag_.reset();
  if (!pressed) return TRUE;
  const UiPoint p{static_cast<int>(e->x), static_cast<int>(e->y)};
  const bool inside = pressed->GetPos().Contains(p);
  if (pressed->GetState() == ControlState::kPushed) {
    pressed->SetState(inside ? ControlState::kHot : ControlState::kNormal);
  }
  if (!inside) return TRUE;
  // The click may close the window and destroy this view.
  const std::weak_ptr<char> view_alive = self->view_.life();
  pressed->Activate(p);
  if (!view_alive.expired()) self->KeepKeyboardAfterClick(pressed, pressed_alive);
  return TRUE;
}

void GtkMouseInput::OnEdgePressed(GtkGestureMultiPress* gesture, gint presses, gdouble x, gdouble y, gpointer data) {
  auto* self = static_cast<GtkMouseInput*>(data);
  GdkWindowEdge edge;
  if (presses != 1 || !self->EdgeAt(static_cast<int>(x), static_cast<int>(y), &edge)) {
    gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_DENIED);
    return;
  }
  const GdkEvent* event = gtk_gesture_get_last_event(GTK_GESTURE(gesture),
                                                     gtk_gesture_single_get_current_sequence(GTK_GESTURE_SINGLE(gesture)));
  double root_x = 0, root_y = 0;
  if (!event || !gdk_event_get_root_coords(event, &root_x, &root_y)) return;
  gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
  gtk_window_begin_resize_drag(GTK_WINDOW(self->view_.widget()), edge, 1, static_cast<int>(root_x),
                               static_cast<int>(root_y), gdk_event_get_time(event));
  self->ForgetEdgePress();
}

// A drag handed to the window manager ends with a release the window never sees: the
// edge gesture would wait for it and let the next press (a resize by an edge) go by.
void GtkMouseInput::ForgetEdgePress() {
  if (edge_gesture_) gtk_event_controller_reset(GTK_EVENT_CONTROLLER(edge_gesture_.get()));
}

}  // namespace ui
