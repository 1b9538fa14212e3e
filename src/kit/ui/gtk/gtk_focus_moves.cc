#include "kit/ui/gtk/gtk_focus_moves.h"

#include "kit/ui/gtk/gtk_window_view.h"
#include "kit/ui/keyboard_focus.h"
#include "kit/ui/window.h"

namespace ui {

void GtkFocusMoves::Attach(GtkWidget* toplevel) {
  g_signal_connect(toplevel, "focus", G_CALLBACK(OnFocusMove), this);
  // After GTK's own handler: the window's focus widget is the new one then.
  g_signal_connect_after(toplevel, "set-focus", G_CALLBACK(OnFocusWidget), this);
}

// GTK walks the focus over the window's widgets by itself for Tab at a page's end, for
// the arrow keys nobody used (the window's key bindings) and for an arrow at a field's
// end. Its walk would land on the canvas, where nothing shows the keyboard, or carry the
// keyboard from a window's control into a page while the mark stays on the control (the
// next Enter then follows a link of the page).
gboolean GtkFocusMoves::OnFocusMove(GtkWidget*, GtkDirectionType direction, gpointer data) {
  // An arrow leaves the keyboard where it is: a page and a field use the arrows they
  // need before GTK sees them.
  if (direction != GTK_DIR_TAB_FORWARD && direction != GTK_DIR_TAB_BACKWARD) return TRUE;
  GtkWindowView& view = static_cast<GtkFocusMoves*>(data)->view_;
  if (!view.widget() || view.FocusIsOwn()) return FALSE;
  // Out of a page: on to the window's Tab stop after (before) the page's control, marked
  // as the window's own Tab walk marks it.
  Window& window = view.window();
  Control* page = view.ControlUnder(gtk_window_get_focus(GTK_WINDOW(view.widget())));
  Control* next = NextTabStop(window, page, direction == GTK_DIR_TAB_BACKWARD);
  if (!next) return FALSE;
  window.SetFocusControl(next, true);
  return TRUE;
}

// A page took the keyboard by itself (the user clicked into it). The kit's focus was on
// one of the window's own controls, which would go on showing the mark while the keys go
// to the page: it goes to the page's control, as a click on the window's content takes
// it to what was clicked. A focus the kit gave the page itself is on the page's control
// already.
void GtkFocusMoves::OnFocusWidget(GtkWindow*, GtkWidget* focus, gpointer data) {
  GtkWindowView& view = static_cast<GtkFocusMoves*>(data)->view_;
  if (!focus || !view.widget() || view.FocusIsOwn()) return;
  Window& window = view.window();
  if (!IsTabStop(window.GetFocusControl())) return;
  window.OnViewFocusedControl(view.ControlUnder(focus));
}

}  // namespace ui
