#include "kit/ui/gtk/gtk_entry_mirror.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "kit/base/string_util.h"
#include "kit/ui/box.h"
#include "kit/ui/rich_edit.h"
#include "kit/ui/window.h"
#include "kit/ui/window_view.h"
#include "platform/glib_ptr.h"

namespace ui {

// What an entry's signal handlers need; owned by the entry (g_object data).
struct GtkEntryMirror::Link {
  GtkEntryMirror* mirror;
  RichEdit* edit;
  std::weak_ptr<nbase::WeakFlag> alive;
  unsigned synced_revision = ~0u;
  bool select_all_on_release = false;
};

namespace {

constexpr char kLinkKey[] = "kit-link";

// The field's own frame and focus mark are the window's drawing; the theme's focused-entry
// border and shadow would draw a second frame inside it.
void DropThemeFrame(GtkWidget* entry) {
  GObjectPtr<GtkCssProvider> css(gtk_css_provider_new());
  gtk_css_provider_load_from_data(css.get(), "entry { border: none; box-shadow: none; outline: none; }", -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(entry), GTK_STYLE_PROVIDER(css.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace

void GtkEntryMirror::Forget() {
  overlay_ = nullptr;
  entries_.clear();
}

void GtkEntryMirror::Sync() {
  if (!overlay_ || !window_.GetRoot()) return;
  window_.EnsureLayout();
  std::map<RichEdit*, bool> seen;
  std::function<void(Control*)> visit = [&](Control* c) {
    if (auto* edit = dynamic_cast<RichEdit*>(c)) {
      seen[edit] = true;
      SyncEntry(edit);
    }
    if (auto* box = dynamic_cast<Box*>(c)) {
      for (size_t i = 0; i < box->GetCount(); ++i) visit(box->GetItemAt(i));
    }
  };
  visit(window_.GetRoot());
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (seen.count(it->first)) {
      ++it;
    } else {
      gtk_widget_destroy(it->second);
      it = entries_.erase(it);
    }
  }
}

GtkWidget* GtkEntryMirror::EntryOf(RichEdit* edit) const {
  auto it = entries_.find(edit);
  return it != entries_.end() ? it->second : nullptr;
}

bool GtkEntryMirror::IsEntry(const GtkWidget* widget) const {
  return std::any_of(entries_.begin(), entries_.end(), [widget](const auto& e) { return e.second == widget; });
}

void GtkEntryMirror::SyncEntry(RichEdit* edit) {
  GtkWidget* entry = EntryOf(edit);
  if (!entry) {
    entry = gtk_entry_new();
    auto link = std::make_unique<Link>(Link{this, edit, edit->GetWeakFlag()});
    g_object_set_data_full(G_OBJECT(entry), kLinkKey, link.release(),
                           [](gpointer p) { std::unique_ptr<Link>(static_cast<Link*>(p)); });
    gtk_widget_set_halign(entry, GTK_ALIGN_START);
    gtk_widget_set_valign(entry, GTK_ALIGN_START);
    gtk_entry_set_has_frame(GTK_ENTRY(entry), FALSE);
    DropThemeFrame(entry);
    g_signal_connect(entry, "changed", G_CALLBACK(OnChanged), nullptr);
    g_signal_connect(entry, "activate", G_CALLBACK(OnActivate), nullptr);
    g_signal_connect(entry, "focus-in-event", G_CALLBACK(OnFocusIn), nullptr);
    g_signal_connect(entry, "button-release-event", G_CALLBACK(OnRelease), nullptr);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), entry);
    entries_[edit] = entry;
  }
  auto* link = static_cast<Link*>(g_object_get_data(G_OBJECT(entry), kLinkKey));
  const UiRect r = edit->GetPos();
  const UiRect& pad = edit->GetTextPadding();
  const int border = edit->GetBorderSize();
  gtk_widget_set_margin_start(entry, r.left + pad.left + border + 2);
  gtk_widget_set_margin_top(entry, r.top + border);
  gtk_widget_set_size_request(entry, std::max(1, r.Width() - pad.left - pad.right - 2 * border - 4),
                              std::max(1, r.Height() - 2 * border));
  if (link->synced_revision != edit->revision()) {
    link->synced_revision = edit->revision();
    syncing_ = true;
    const std::string text = edit->GetUTF8Text();
    if (text != gtk_entry_get_text(GTK_ENTRY(entry))) gtk_entry_set_text(GTK_ENTRY(entry), text.c_str());
    syncing_ = false;
    gtk_entry_set_visibility(GTK_ENTRY(entry), !edit->IsPassword());
    gtk_editable_set_editable(GTK_EDITABLE(entry), !edit->IsReadOnly());
    gtk_entry_set_placeholder_text(GTK_ENTRY(entry), nbase::UTF16ToUTF8(edit->GetPromptText()).c_str());
    if (edit->GetLimitText() > 0) gtk_entry_set_max_length(GTK_ENTRY(entry), edit->GetLimitText());
  }
  gtk_widget_set_sensitive(entry, edit->IsEffectivelyEnabled());
  gtk_widget_set_visible(entry, edit->IsEffectivelyVisible() && r.Width() > 0 && r.Height() > 0);
}

void GtkEntryMirror::OnChanged(GtkEntry* entry, gpointer) {
  auto* link = static_cast<Link*>(g_object_get_data(G_OBJECT(entry), kLinkKey));
  if (!link || link->alive.expired() || link->mirror->syncing_) return;
  const std::wstring typed = nbase::UTF8ToUTF16(gtk_entry_get_text(entry));
  if (link->edit->TypeText(typed)) {
    link->synced_revision = link->edit->revision();
  } else {
    link->synced_revision = ~0u;  // refused: the next sync puts the model's text back
    link->mirror->view_.Invalidate();
  }
}

// The first click into a field that selects all on focus selects its whole text, however
// the focus came (a click, Tab, or the window opening with the field focused); later
// clicks place the cursor. The entry's own click handling runs first, so the selection
// is made once the click is through, and before the next input event: keys typed right
// after the click replace the text even while a busy page keeps the loop from idling.
gboolean GtkEntryMirror::OnFocusIn(GtkWidget* entry, GdkEventFocus*, gpointer) {
  auto* link = static_cast<Link*>(g_object_get_data(G_OBJECT(entry), kLinkKey));
  if (!link || link->alive.expired()) return FALSE;
  link->mirror->window_.OnViewFocusedControl(link->edit);
  if (link->alive.expired() || !link->edit->IsSelAllOnFocus()) return FALSE;
  link->select_all_on_release = true;
  return FALSE;
}

gboolean GtkEntryMirror::OnRelease(GtkWidget* entry, GdkEventButton* e, gpointer) {
  auto* link = static_cast<Link*>(g_object_get_data(G_OBJECT(entry), kLinkKey));
  if (!link || !link->select_all_on_release || e->button != 1) return FALSE;
  link->select_all_on_release = false;
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        gtk_editable_select_region(GTK_EDITABLE(data), 0, -1);
        return G_SOURCE_REMOVE;
      },
      g_object_ref(entry), g_object_unref);
  return FALSE;
}

void GtkEntryMirror::OnActivate(GtkEntry* entry, gpointer) {
  auto* link = static_cast<Link*>(g_object_get_data(G_OBJECT(entry), kLinkKey));
  if (link && !link->alive.expired()) link->edit->SendEvent(kEventReturn);
}

}  // namespace ui
