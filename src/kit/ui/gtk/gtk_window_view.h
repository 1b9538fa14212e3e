// The GTK 3 view of one kit window: a GtkWindow whose controls are drawn on a canvas by
// the painter, with real GtkEntry widgets over the edits. The parts that listen to GTK
// (mouse, keys, window manager) are members and reach the window through this view.
// UI thread only, like the Window that owns it (whose entry points check the thread).
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "platform/glib_ptr.h"
#include "kit/ui/gtk/gtk_drop_site.h"
#include "kit/ui/gtk/gtk_entry_mirror.h"
#include "kit/ui/gtk/gtk_focus_moves.h"
#include "kit/ui/gtk/gtk_key_router.h"
#include "kit/ui/gtk/gtk_mouse_input.h"
#include "kit/ui/gtk/gtk_wm_events.h"
#include "kit/ui/window_view.h"

namespace ui {

std::unique_ptr<WindowView> NewGtkWindowView(Window& window);

class GtkWindowView : public WindowView {
 public:
  explicit GtkWindowView(Window& window) : window_(window) {}
  ~GtkWindowView() override { Destroy(); }
  GtkWindowView(const GtkWindowView&) = delete;
  GtkWindowView& operator=(const GtkWindowView&) = delete;

  bool Create(const WindowStyle& style, Window* owner) override;
  void Show(bool show, bool activate) override;
  void SetOwner(Window* owner, bool modal) override;
  void SetTitle(const std::wstring& title) override;
  void SetEnabled(bool enabled) override;
  void SetRect(const UiRect& rect) override;
  void Minimize() override;
  void Maximize(bool maximize) override;
  void Focus() override;
  void FocusControl(Control* control) override;
  void Invalidate() override;
  void* GetNativeContainer() const override { return overlay_; }
  bool SetDropTarget(DropTarget* target) override;
  void Destroy() override;

  // For the parts that listen to GTK.
  Window& window() const { return window_; }
  // Null before Create and once the window is gone.
  GtkWidget* widget() const { return toplevel_.get(); }
  GtkWidget* canvas() const { return canvas_; }
  // Expires with the view: handlers that a click or a key runs may destroy it.
  std::weak_ptr<char> life() const { return life_; }
  // The widget with the keyboard focus is one of the view's own (canvas, entries) rather
  // than a native view placed in the window by another layer (a web page).
  bool FocusIsOwn() const;
  // The control a native view placed in the window (a page) stands over; null when none.
  Control* ControlUnder(GtkWidget* native) const;
  // GTK destroyed the window (its X window was destroyed by another client): the view
  // lets go of it and tells the kit, which destroys this view.
  void OnDestroyedFromOutside();

 private:
  // Lets go of the widgets and their handlers; returns the top-level window (to destroy).
  GObjectPtr<GtkWidget> DetachWidgets();
  std::wstring CaptionText() const;
  static gboolean OnSyncIdle(gpointer data);
  static gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer data);

  Window& window_;
  GObjectPtr<GtkWidget> toplevel_;
  // Both belong to the top-level window.
  GtkWidget* overlay_ = nullptr;
  GtkWidget* canvas_ = nullptr;
  GtkEntryMirror entries_{window_, *this};
  GtkMouseInput mouse_{*this};
  GtkKeyRouter keys_{*this};
  GtkFocusMoves focus_moves_{*this};
  GtkWmEvents wm_events_{*this};
  GSourceHandle sync_idle_;
  std::unique_ptr<GtkDropSite> drop_site_;  // while a drop target is registered
  int caption_height_ = 0;
  bool resizable_ = true;
  bool paint_reported_ = false;
  std::shared_ptr<char> life_ = std::make_shared<char>();
};

}  // namespace ui
