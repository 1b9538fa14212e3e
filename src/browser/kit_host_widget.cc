#include "browser/kit_host_widget.h"

#include <gtk/gtk.h>

#include "cef/cef_native_window.h"
#include "kit/ui/control.h"
#include "kit/ui/window.h"

namespace ui_comp {

CefWindowHandle FindKitHostWidget(ui::Window* window) {
  if (!window || !window->view()) return nullptr;
  return static_cast<CefWindowHandle>(window->view()->GetNativeContainer());
}

bool PlaceInKitHost(CefWindowHandle widget, ui::Control* control) {
  if (!widget || !control) return false;
  CefWindowHandle host = FindKitHostWidget(control->GetWindow());
  if (!host) return false;
  const ui::UiRect& pos = control->GetPos();
  // Before its first layout the control has no place: the widget waits outside.
  if (pos.IsEmpty() && !gtk_widget_get_parent(widget)) return true;
  const bool shown = control->IsEffectivelyVisible() && !pos.IsEmpty();
  if (!shown) {
    // A hidden widget gives up the keyboard focus; the window keeps it instead of a
    // page nobody sees.
    CefShowWindow(widget, false);
    return true;
  }
  if (!CefSetWindowParent(widget, host, CefRect(pos.left, pos.top, pos.Width(), pos.Height()))) return false;
  CefShowWindow(widget, true);
  // What the widget covered before the move is the kit's to draw again.
  gtk_widget_queue_draw(host);
  return true;
}

}  // namespace ui_comp
