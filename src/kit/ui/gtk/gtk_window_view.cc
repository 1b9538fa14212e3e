// The GTK 3 view of a kit window. Mouse input is hit-tested against the model, so
// hot/pushed states and clicks are the model's.
#include "kit/ui/gtk/gtk_window_view.h"

#include <algorithm>
#include <functional>
#include <memory>

#include "kit/base/string_util.h"
#include "kit/ui/box.h"
#include "kit/ui/gtk/gtk_active_window.h"
#include "kit/ui/gtk/gtk_painter.h"
#include "kit/ui/gtk/gtk_tooltip.h"
#include "kit/ui/gtk/gtk_window_setup.h"
#include "kit/ui/label.h"
#include "kit/ui/rich_edit.h"
#include "kit/ui/window.h"
#include "kit/ui/window_impl_base.h"

namespace ui {
namespace {

// GTK copies the drawing to the window only after the draw handler, and Xlib sends it on
// a later flush: the window hears of its first paint once the loop is idle again and
// the drawing has been sent.
void ReportPaintedWhenIdle(const Window& window) {
  // The id, not the window: it may be gone by then.
  auto id = std::make_unique<Window::Id>(window.GetId());
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        if (Window* painted = Window::FromId(*static_cast<const Window::Id*>(data))) {
          gdk_display_flush(gdk_display_get_default());
          painted->OnViewPainted();
        }
        return G_SOURCE_REMOVE;
      },
      id.release(), [](gpointer data) { std::unique_ptr<Window::Id>(static_cast<Window::Id*>(data)); });
}

}  // namespace

std::unique_ptr<WindowView> NewGtkWindowView(Window& window) { return std::make_unique<GtkWindowView>(window); }

bool GtkWindowView::Create(const WindowStyle& style, Window* owner) {
  toplevel_ = NewKitToplevel(style, nbase::UTF16ToUTF8(window_.GetWindowClassName()));
  GtkWidget* toplevel = toplevel_.get();
  resizable_ = style.resizable;
  if (owner) SetOwner(owner, false);
  SetTitle(window_.GetTitle());
  UiRect size_box;
  if (auto* impl = dynamic_cast<WindowImplBase*>(&window_)) {
    caption_height_ = impl->GetSkinInfo().caption_height;
    if (style.resizable && !style.popup) size_box = impl->GetSkinInfo().size_box;
    SetMinimumSize(toplevel, impl->GetSkinInfo().min_size);
  }
  canvas_ = AddKitCanvas(toplevel);
  overlay_ = gtk_widget_get_parent(canvas_);
  entries_.Attach(overlay_);
  g_signal_connect(canvas_, "draw", G_CALLBACK(OnDraw), this);
  ShowControlTooltips(canvas_, window_);
  mouse_.Attach(toplevel, canvas_, caption_height_, size_box);
  wm_events_.Attach(toplevel);
  keys_.Attach(toplevel);
  focus_moves_.Attach(toplevel);
  SetRect(window_.GetWindowRect());
  gtk_widget_show_all(overlay_);
  entries_.Sync();
  return true;
}

void GtkWindowView::Show(bool show, bool activate) {
  GtkWidget* toplevel = toplevel_.get();
  if (!toplevel) return;
  if (!show) {
    gtk_widget_hide(toplevel);
    return;
  }
  // A window shown without the focus (the message centre, opened by the pointer resting
  // on the tray icon) leaves the keyboard where the user is typing. So does one that
  // appears while the user has another program's always-on-top window in front (the
  // updater's offer over a client that signed itself in). Either is mapped without the
  // focus and does not ask for it.
  GtkWindow* gtk_window = GTK_WINDOW(toplevel);
  const bool mapping = !gtk_widget_get_mapped(toplevel);
  const bool yield = activate && mapping && KeyboardHeldAboveByAnotherProgram(toplevel);
  const bool unfocused = mapping && (yield || !activate);
  const gboolean focus_on_map = gtk_window_get_focus_on_map(gtk_window);
  if (unfocused) gtk_window_set_focus_on_map(gtk_window, FALSE);
  gtk_widget_show(toplevel);
  if (unfocused) gtk_window_set_focus_on_map(gtk_window, focus_on_map);
  entries_.Sync();
  if (!activate) return;
  if (!yield) gtk_window_present(gtk_window);
  // The keyboard goes (or, once the window has it, will go) where the kit has its focus
  // (a field chosen before the window was shown), not to the first widget GTK finds.
  if (Control* focused = window_.GetFocusControl()) FocusControl(focused);
}

void GtkWindowView::SetOwner(Window* owner, bool modal) {
  GtkWidget* toplevel = toplevel_.get();
  if (!toplevel) return;
  auto* owner_view = owner ? dynamic_cast<GtkWindowView*>(owner->view()) : nullptr;
  gtk_window_set_transient_for(GTK_WINDOW(toplevel), owner_view ? GTK_WINDOW(owner_view->widget()) : nullptr);
  if (modal && owner_view) {
    gtk_window_set_type_hint(GTK_WINDOW(toplevel), GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(toplevel), TRUE);
    // Only the window manager's modal hint: a GTK grab would also lock the toast, the
    // menus and the message centre, which stay usable while a dialog is open.
    gtk_widget_realize(toplevel);
    gdk_window_set_modal_hint(gtk_widget_get_window(toplevel), TRUE);
  }
}

void GtkWindowView::SetTitle(const std::wstring& title) {
  GtkWidget* toplevel = toplevel_.get();
  if (!toplevel) return;
  // A window without a title of its own is named in window lists by its caption's
  // text (the toast's "系统通知", the message centre's count).
  const std::string shown = nbase::UTF16ToUTF8(title.empty() ? CaptionText() : title);
  const char* now = gtk_window_get_title(GTK_WINDOW(toplevel));
  if (!now || shown != now) gtk_window_set_title(GTK_WINDOW(toplevel), shown.c_str());
}

// The text of the first label in the window's top band.
std::wstring GtkWindowView::CaptionText() const {
  if (!window_.GetRoot()) return {};
  const int band = std::max(caption_height_, 48);
  std::wstring found;
  std::function<bool(Control*)> visit = [&](Control* c) {
    if (!c->IsVisible() || c->GetPos().top >= band) return false;
    auto* label = dynamic_cast<Label*>(c);
    if (label && !dynamic_cast<RichEdit*>(c) && !label->IsClickable() && !label->GetText().empty()) {
      found = label->GetText();
      return true;
    }
    if (auto* box = dynamic_cast<Box*>(c)) {
      for (size_t i = 0; i < box->GetCount(); ++i) {
        if (visit(box->GetItemAt(i))) return true;
      }
    }
    return false;
  };
  visit(window_.GetRoot());
  return found;
}

void GtkWindowView::SetEnabled(bool enabled) {
  if (!overlay_) return;
  gtk_widget_set_sensitive(overlay_, enabled);
  // Disabling dropped the keyboard focus (a modal box over the window): it goes back
  // where the kit has it, so typing reaches the field it left.
  if (enabled && !gtk_window_get_focus(GTK_WINDOW(toplevel_.get()))) FocusControl(window_.GetFocusControl());
}

void GtkWindowView::SetRect(const UiRect& rect) {
  GtkWidget* toplevel = toplevel_.get();
  if (!toplevel) return;
  const bool mapped = gtk_widget_get_mapped(toplevel);
  if (!mapped) {
    gtk_window_move(GTK_WINDOW(toplevel), rect.left, rect.top);
    wm_events_.NotePlacedBeforeMap();
  }
  if (rect.Width() > 0 && rect.Height() > 0) {
    gtk_window_resize(GTK_WINDOW(toplevel), rect.Width(), rect.Height());
    // A window that is not resizable takes the size its content asks for.
    if (resizable_) {
      gtk_widget_set_size_request(canvas_, -1, -1);
    } else {
      gtk_widget_set_size_request(canvas_, rect.Width(), rect.Height());
    }
    gtk_window_set_default_size(GTK_WINDOW(toplevel), rect.Width(), rect.Height());
  }
  // GTK would send the move at once and the resize later: a window between the two stands
  // at its new place with its old size, and the kit would hear of that as where it is.
  if (mapped) wm_events_.MoveResize(rect);
}

void GtkWindowView::Minimize() {
  if (toplevel_) gtk_window_iconify(GTK_WINDOW(toplevel_.get()));
}

void GtkWindowView::Maximize(bool maximize) {
  if (!toplevel_) return;
  if (maximize) {
    gtk_window_maximize(GTK_WINDOW(toplevel_.get()));
  } else {
    gtk_window_unmaximize(GTK_WINDOW(toplevel_.get()));
  }
}

void GtkWindowView::Focus() {
  if (toplevel_ && gtk_widget_get_visible(toplevel_.get())) gtk_window_present(GTK_WINDOW(toplevel_.get()));
}

void GtkWindowView::FocusControl(Control* control) {
  if (!canvas_) return;
  auto* edit = dynamic_cast<RichEdit*>(control);
  if (edit) entries_.Sync();
  GtkWidget* entry = edit ? entries_.EntryOf(edit) : nullptr;
  // Other controls: the window itself; a control with a native view of its own moves
  // the focus on when it hears of it.
  gtk_widget_grab_focus(entry ? entry : canvas_);
}

void GtkWindowView::Invalidate() {
  if (!canvas_) return;
  gtk_widget_queue_draw(canvas_);
  if (!sync_idle_.active()) sync_idle_.Reset(g_idle_add(OnSyncIdle, this));
}

bool GtkWindowView::SetDropTarget(DropTarget* target) {
  drop_site_.reset();
  if (!target || !toplevel_) return target == nullptr;
  drop_site_ = std::make_unique<GtkDropSite>(toplevel_.get(), target);
  return true;
}

void GtkWindowView::Destroy() {
  sync_idle_.Remove();
  drop_site_.reset();
  if (!toplevel_) return;
  GObjectPtr<GtkWidget> doomed = DetachWidgets();
  gtk_widget_destroy(doomed.get());
}

void GtkWindowView::OnDestroyedFromOutside() {
  DetachWidgets();  // drops the view's reference to the window being destroyed
  // Destroys this view: nothing after it.
  window_.OnViewDestroyed();
}

bool GtkWindowView::FocusIsOwn() const {
  GtkWidget* focus = toplevel_ ? gtk_window_get_focus(GTK_WINDOW(toplevel_.get())) : nullptr;
  if (!focus || focus == canvas_) return true;
  return entries_.IsEntry(focus);
}

Control* GtkWindowView::ControlUnder(GtkWidget* native) const {
  if (!canvas_ || !native) return nullptr;
  const int width = gtk_widget_get_allocated_width(native);
  const int height = gtk_widget_get_allocated_height(native);
  int x = 0, y = 0;
  if (!gtk_widget_translate_coordinates(native, canvas_, width / 2, height / 2, &x, &y)) return nullptr;
  return window_.FindControlAt(UiPoint{x, y});
}

GObjectPtr<GtkWidget> GtkWindowView::DetachWidgets() {
  sync_idle_.Remove();
  GObjectPtr<GtkWidget> toplevel = std::move(toplevel_);
  overlay_ = canvas_ = nullptr;
  mouse_.Detach();
  entries_.Forget();
  // The handlers on the top-level window; those on its children go with them.
  wm_events_.Detach(toplevel.get());
  g_signal_handlers_disconnect_by_data(toplevel.get(), &wm_events_);
  g_signal_handlers_disconnect_by_data(toplevel.get(), &keys_);
  g_signal_handlers_disconnect_by_data(toplevel.get(), &focus_moves_);
  return toplevel;
}

gboolean GtkWindowView::OnSyncIdle(gpointer data) {
  auto* self = static_cast<GtkWindowView*>(data);
  self->sync_idle_.Expired();
  self->entries_.Sync();
  if (self->window_.GetTitle().empty()) self->SetTitle(L"");
  return G_SOURCE_REMOVE;
}

gboolean GtkWindowView::OnDraw(GtkWidget*, cairo_t* cr, gpointer data) {
  auto* self = static_cast<GtkWindowView*>(data);
  PaintWindow(cr, self->window_);
  if (!self->paint_reported_) {
    self->paint_reported_ = true;
    ReportPaintedWhenIdle(self->window_);
  }
  return TRUE;
}

}  // namespace ui
