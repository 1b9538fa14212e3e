// The edits of a GTK-shown kit window as real GtkEntry widgets over the drawn content:
// one entry per edit, placed where the edit is laid out, its text and properties kept in
// step both ways. The entries belong to the overlay they are put in. UI thread only.
#pragma once

#include <gtk/gtk.h>

#include <map>

namespace ui {

class RichEdit;
class Window;
class WindowView;

class GtkEntryMirror {
 public:
  // `view` is asked to redraw when an edit refuses what was typed into its entry.
  GtkEntryMirror(Window& window, WindowView& view) : window_(window), view_(view) {}
  GtkEntryMirror(const GtkEntryMirror&) = delete;
  GtkEntryMirror& operator=(const GtkEntryMirror&) = delete;

  // Entries go into `overlay` from now on.
  void Attach(GtkWidget* overlay) { overlay_ = overlay; }
  // The overlay and its entries are gone (destroyed with the window).
  void Forget();

  // Places one entry per edit of the window's tree, mirrors text and properties, drops
  // the entries of edits that are gone.
  void Sync();
  // The entry of `edit`; null when it has none.
  GtkWidget* EntryOf(RichEdit* edit) const;
  bool IsEntry(const GtkWidget* widget) const;

 private:
  struct Link;

  void SyncEntry(RichEdit* edit);
  static void OnChanged(GtkEntry* entry, gpointer);
  static gboolean OnFocusIn(GtkWidget* entry, GdkEventFocus*, gpointer);
  static gboolean OnRelease(GtkWidget* entry, GdkEventButton* e, gpointer);
  static void OnActivate(GtkEntry* entry, gpointer);

  Window& window_;
  WindowView& view_;
  GtkWidget* overlay_ = nullptr;
  std::map<RichEdit*, GtkWidget*> entries_;
  bool syncing_ = false;  // the model's text is being put in: not typed by the user
};

}  // namespace ui
