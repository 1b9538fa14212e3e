/*
 * Installs a query-tooltip handler on the kit canvas: it finds the control under the pointer and
 * shows its tip, or the tip of its nearest ancestor that has one. Returning FALSE lets GTK show
 * nothing.
 */
#include "kit/ui/gtk/gtk_tooltip.h"

#include "kit/base/string_util.h"
#include "kit/ui/control.h"
#include "kit/ui/window.h"

namespace ui {
namespace {

gboolean OnQueryTooltip(GtkWidget*, gint x, gint y, gboolean keyboard, GtkTooltip* tooltip, gpointer data) {
  // Keyboard-triggered queries are declined, so tips appear only for the pointer.
  if (keyboard) return FALSE;
  Control* hit = static_cast<Window*>(data)->FindControlAt(UiPoint{x, y});
  for (Control* c = hit; c; c = c->GetParent()) {
    if (c->GetToolTipText().empty()) continue;
    gtk_tooltip_set_text(tooltip, nbase::UTF16ToUTF8(c->GetToolTipText()).c_str());
    const UiRect& r = c->GetPos();
    const GdkRectangle area{r.left, r.top, r.Width(), r.Height()};
    // Moving within the control keeps the tip; leaving it asks again.
    gtk_tooltip_set_tip_area(tooltip, &area);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

void ShowControlTooltips(GtkWidget* canvas, Window& window) {
  gtk_widget_set_has_tooltip(canvas, TRUE);
  g_signal_connect(canvas, "query-tooltip", G_CALLBACK(OnQueryTooltip), &window);
}

}  // namespace ui
