/*
 * Turns GTK drag-destination signals on one widget into DropTarget calls: the first drag-motion of
 * a drag becomes DragEnter, later ones DragOver, drag-leave DragLeave and drag-drop Drop. inside_
 * tells the first motion from the rest and keeps a leave from reaching the target twice. The
 * target only ever sees GTK's suggested action, as a flag set, and its answer goes back as one GDK
 * action. The site holds a reference on the widget and disconnects its handlers on destruction.
 */
#include "kit/ui/gtk/gtk_drop_site.h"

namespace ui {
namespace {

// Each GDK action bit becomes its DropTarget flag; other bits are dropped.
int EffectsOf(GdkDragAction actions) {
  int effects = DropTarget::kEffectNone;
  if (actions & GDK_ACTION_COPY) effects |= DropTarget::kEffectCopy;
  if (actions & GDK_ACTION_MOVE) effects |= DropTarget::kEffectMove;
  if (actions & GDK_ACTION_LINK) effects |= DropTarget::kEffectLink;
  return effects;
}

// GTK shows one action: the first one the window's answer names.
GdkDragAction ActionOf(int effects) {
  // Copy wins over Move, Move over Link: Move|Link gives MOVE; no flag gives 0, which refuses the
  // drop at this point.
  if (effects & DropTarget::kEffectCopy) return GDK_ACTION_COPY;
  if (effects & DropTarget::kEffectMove) return GDK_ACTION_MOVE;
  if (effects & DropTarget::kEffectLink) return GDK_ACTION_LINK;
  return static_cast<GdkDragAction>(0);
}

}  // namespace

GtkDropSite::GtkDropSite(GtkWidget* widget, DropTarget* target)
    : widget_(GTK_WIDGET(g_object_ref(widget))), target_(target) {
  // No default handling and no target list: every drag is seen, none is taken by GTK.
  gtk_drag_dest_set(widget, static_cast<GtkDestDefaults>(0), nullptr, 0,
                    static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_MOVE | GDK_ACTION_LINK));
  g_signal_connect(widget, "drag-motion", G_CALLBACK(OnMotion), this);
  g_signal_connect(widget, "drag-leave", G_CALLBACK(OnLeave), this);
  g_signal_connect(widget, "drag-drop", G_CALLBACK(OnDrop), this);
}

GtkDropSite::~GtkDropSite() {
  // Disconnecting by `this` first means no signal reaches the site while or after the widget stops
  // being a drop destination.
  g_signal_handlers_disconnect_by_data(widget_.get(), this);
  gtk_drag_dest_unset(widget_.get());
}

gboolean GtkDropSite::OnMotion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer data) {
  auto* self = static_cast<GtkDropSite*>(data);
  const int proposed = EffectsOf(gdk_drag_context_get_suggested_action(context));
  int shown;
  if (!self->inside_) {
    self->inside_ = true;
    shown = self->target_->DragEnter(proposed);
  } else {
    shown = self->target_->DragOver(proposed);
  }
  // The target's answer is shown to the source; TRUE keeps GTK from treating the widget as no drop
  // zone.
  gdk_drag_status(context, ActionOf(shown), time);
  return TRUE;
}

void GtkDropSite::OnLeave(GtkWidget*, GdkDragContext*, guint, gpointer data) {
  auto* self = static_cast<GtkDropSite*>(data);
  // GTK also leaves just before a drop: the drop then follows.
  if (!self->inside_) return;
  self->inside_ = false;
  self->target_->DragLeave();
}

gboolean GtkDropSite::OnDrop(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer data) {
  auto* self = static_cast<GtkDropSite*>(data);
  // Cleared so the next drag over the widget starts with DragEnter again.
  self->inside_ = false;
  const bool taken = self->target_->Drop(EffectsOf(gdk_drag_context_get_suggested_action(context)));
  // Reports to the source whether the target took the drop; FALSE asks it not to delete the data.
  gtk_drag_finish(context, taken, FALSE, time);
  return TRUE;
}

}  // namespace ui
