// The GTK 3 view of a kit window. Mouse input is hit-tested against the model, so
// hot/pushed states and clicks are the model's.
#include "kit/ui/gtk/gtk_window_view.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>

#include "kit/base/string_util.h"
#include "kit/ui/global_manager.h"
#include "kit/ui/gtk/gobject_ptr.h"
#include "kit/ui/gtk/gtk_drop_site.h"
#include "kit/ui/gtk/gtk_entry_mirror.h"
#include "kit/ui/gtk/gtk_hit_test.h"
#include "kit/ui/gtk/gtk_keys.h"
#include "kit/ui/gtk/gtk_painter.h"
#include "kit/ui/gtk/gtk_tooltip.h"
#include "kit/ui/gtk/gtk_window_setup.h"
#include "kit/ui/keyboard_focus.h"
#include "kit/ui/rich_edit.h"
#include "kit/ui/window.h"
#include "kit/ui/window_impl_base.h"

namespace ui {
namespace {

class GtkWindowView;

constexpr int kWheelStep = 48;  // pixels per wheel notch

class GtkWindowView : public WindowView {
 public:
  explicit GtkWindowView(Window& window) : window_(window) {}
  ~GtkWindowView() override { Destroy(); }

  GtkWidget* widget() const { return gwin_; }

  bool Create(const WindowStyle& style, Window* owner) override {
    gwin_ = NewKitToplevel(style, nbase::UTF16ToUTF8(window_.GetWindowClassName())).release();
    resizable_ = style.resizable;
    if (owner) SetOwner(owner, false);
    SetTitle(window_.GetTitle());
    if (auto* impl = dynamic_cast<WindowImplBase*>(&window_)) {
      caption_height_ = impl->GetSkinInfo().caption_height;
      if (style.resizable && !style.popup) size_box_ = impl->GetSkinInfo().size_box;
      SetMinimumSize(gwin_, impl->GetSkinInfo().min_size);
    }
    canvas_ = AddKitCanvas(gwin_);
    overlay_ = gtk_widget_get_parent(canvas_);
    entries_.Attach(overlay_);
    g_signal_connect(canvas_, "scroll-event", G_CALLBACK(OnScroll), this);
    ShowControlTooltips(canvas_, window_);
    g_signal_connect(canvas_, "draw", G_CALLBACK(OnDraw), this);
    g_signal_connect(canvas_, "motion-notify-event", G_CALLBACK(OnMotion), this);
    g_signal_connect(canvas_, "button-press-event", G_CALLBACK(OnPress), this);
    g_signal_connect(canvas_, "button-release-event", G_CALLBACK(OnRelease), this);
    g_signal_connect(canvas_, "leave-notify-event", G_CALLBACK(OnLeave), this);
    g_signal_connect(gwin_, "delete-event", G_CALLBACK(OnDelete), this);
    g_signal_connect(gwin_, "destroy", G_CALLBACK(OnDestroyedFromOutside), this);
    g_signal_connect(gwin_, "configure-event", G_CALLBACK(OnConfigure), this);
    g_signal_connect(gwin_, "focus-in-event", G_CALLBACK(OnFocusIn), this);
    g_signal_connect(gwin_, "focus-out-event", G_CALLBACK(OnFocusOut), this);
    g_signal_connect(gwin_, "window-state-event", G_CALLBACK(OnWindowState), this);
    g_signal_connect(gwin_, "map-event", G_CALLBACK(OnMapped), this);
    // The edges resize the window even where a native view (a page) covers them: the
    // press is seen on its way down to that view.
    edge_gesture_ = gtk_gesture_multi_press_new(gwin_);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(edge_gesture_), GTK_PHASE_CAPTURE);
    g_signal_connect(edge_gesture_, "pressed", G_CALLBACK(OnEdgePressed), this);
    // Before the window's own handling, which hands keys to the focused widget.
    g_signal_connect(gwin_, "key-press-event", G_CALLBACK(OnKey), this);
    g_signal_connect(gwin_, "key-release-event", G_CALLBACK(OnKey), this);
    SetRect(window_.GetWindowRect());
    gtk_widget_show_all(overlay_);
    entries_.Sync();
    return true;
  }

  void Show(bool show, bool activate) override {
    if (!gwin_) return;
    if (!show) {
      gtk_widget_hide(gwin_);
      return;
    }
    gtk_widget_show(gwin_);
    entries_.Sync();
    if (!activate) return;
    gtk_window_present(GTK_WINDOW(gwin_));
    // The keyboard goes where the kit has its focus (a field chosen before the window
    // was shown), not to the first widget GTK finds.
    if (Control* focused = window_.GetFocusControl()) FocusControl(focused);
  }

  void SetOwner(Window* owner, bool modal) override {
    if (!gwin_) return;
    auto* owner_view = owner ? dynamic_cast<GtkWindowView*>(owner->view()) : nullptr;
    gtk_window_set_transient_for(GTK_WINDOW(gwin_), owner_view ? GTK_WINDOW(owner_view->widget()) : nullptr);
    if (modal && owner_view) {
      gtk_window_set_type_hint(GTK_WINDOW(gwin_), GDK_WINDOW_TYPE_HINT_DIALOG);
      gtk_window_set_skip_taskbar_hint(GTK_WINDOW(gwin_), TRUE);
      // Only the window manager's modal hint: a GTK grab would also lock the toast, the
      // menus and the message centre, which stay usable while a dialog is open.
      gtk_widget_realize(gwin_);
      gdk_window_set_modal_hint(gtk_widget_get_window(gwin_), TRUE);
    }
  }

  void SetTitle(const std::wstring& title) override {
    if (!gwin_) return;
    // A window without a title of its own is named in window lists by its caption's
    // text (the toast's "系统通知", the message centre's count).
    const std::string shown = nbase::UTF16ToUTF8(title.empty() ? CaptionText() : title);
    const char* now = gtk_window_get_title(GTK_WINDOW(gwin_));
    if (!now || shown != now) gtk_window_set_title(GTK_WINDOW(gwin_), shown.c_str());
  }

  // The text of the first label in the window's top band.
  std::wstring CaptionText() const {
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

  void SetEnabled(bool enabled) override {
    if (!overlay_) return;
    gtk_widget_set_sensitive(overlay_, enabled);
    // Disabling dropped the keyboard focus (a modal box over the window): it goes back
    // where the kit has it, so typing reaches the field it left.
    if (enabled && !gtk_window_get_focus(GTK_WINDOW(gwin_))) FocusControl(window_.GetFocusControl());
  }

  void SetRect(const UiRect& rect) override {
    if (!gwin_) return;
    gtk_window_move(GTK_WINDOW(gwin_), rect.left, rect.top);
    if (!gtk_widget_get_mapped(gwin_)) placed_before_map_ = true;
    if (rect.Width() > 0 && rect.Height() > 0) {
      gtk_window_resize(GTK_WINDOW(gwin_), rect.Width(), rect.Height());
      // A window that is not resizable takes the size its content asks for.
      if (resizable_) {
        gtk_widget_set_size_request(canvas_, -1, -1);
      } else {
        gtk_widget_set_size_request(canvas_, rect.Width(), rect.Height());
      }
      gtk_window_set_default_size(GTK_WINDOW(gwin_), rect.Width(), rect.Height());
    }
  }

  void Minimize() override {
    if (gwin_) gtk_window_iconify(GTK_WINDOW(gwin_));
  }
  void Maximize(bool maximize) override {
    if (!gwin_) return;
    if (maximize) {
      gtk_window_maximize(GTK_WINDOW(gwin_));
    } else {
      gtk_window_unmaximize(GTK_WINDOW(gwin_));
    }
  }
  void Focus() override {
    if (gwin_ && gtk_widget_get_visible(gwin_)) gtk_window_present(GTK_WINDOW(gwin_));
  }

  void FocusControl(Control* control) override {
    if (!canvas_) return;
    auto* edit = dynamic_cast<RichEdit*>(control);
    if (edit) entries_.Sync();
    GtkWidget* entry = edit ? entries_.EntryOf(edit) : nullptr;
    // Other controls: the window itself; a control with a native view of its own moves
    // the focus on when it hears of it.
    gtk_widget_grab_focus(entry ? entry : canvas_);
  }

  void Invalidate() override {
    if (!canvas_) return;
    gtk_widget_queue_draw(canvas_);
    if (!sync_idle_) sync_idle_ = g_idle_add(OnSyncIdle, this);
  }

  void* GetNativeContainer() const override { return overlay_; }

  bool SetDropTarget(DropTarget* target) override {
    drop_site_.reset();
    if (!target || !gwin_) return target == nullptr;
    drop_site_ = std::make_unique<GtkDropSite>(gwin_, target);
    return true;
  }

  void Destroy() override {
    if (sync_idle_) g_source_remove(sync_idle_);
    sync_idle_ = 0;
    drop_site_.reset();
    if (!gwin_) return;
    GtkWidget* doomed = gwin_;
    gwin_ = overlay_ = canvas_ = nullptr;
    if (edge_gesture_) {
      g_signal_handlers_disconnect_by_data(edge_gesture_, this);
      g_object_unref(edge_gesture_);
    }
    edge_gesture_ = nullptr;
    entries_.Forget();
    g_signal_handlers_disconnect_by_data(doomed, this);
    gtk_widget_destroy(doomed);
    g_object_unref(doomed);
  }

 private:
  static gboolean OnSyncIdle(gpointer data) {
    auto* self = static_cast<GtkWindowView*>(data);
    self->sync_idle_ = 0;
    self->entries_.Sync();
    if (self->window_.GetTitle().empty()) self->SetTitle(L"");
    return G_SOURCE_REMOVE;
  }

  static gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer data) {
    auto* self = static_cast<GtkWindowView*>(data);
    PaintWindow(cr, self->window_);
    if (!self->paint_reported_) {
      self->paint_reported_ = true;
      ReportPaintedWhenIdle(self->window_);
    }
    return TRUE;
  }

  // GTK copies the drawing to the window only after this handler, and Xlib sends it on a
  // later flush: the window hears of its first paint once the loop is idle again and the
  // drawing has been sent.
  static void ReportPaintedWhenIdle(const Window& window) {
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

  Control* Alive(Control* c, const std::weak_ptr<nbase::WeakFlag>& flag) { return flag.expired() ? nullptr : c; }

  void SetHot(Control* target) {
    Control* old = Alive(hot_, hot_flag_);
    if (old == target) return;
    if (old && old->GetState() == ControlState::kHot) old->SetState(ControlState::kNormal);
    hot_ = target;
    hot_flag_ = target ? target->GetWeakFlag() : std::weak_ptr<nbase::WeakFlag>();
    if (target && target->GetState() == ControlState::kNormal) target->SetState(ControlState::kHot);
  }

  void SetNamedCursor(const char* name) {
    if (!canvas_ || !gtk_widget_get_window(canvas_)) return;
    GdkCursor* cursor = gdk_cursor_new_from_name(gtk_widget_get_display(canvas_), name);
    gdk_window_set_cursor(gtk_widget_get_window(canvas_), cursor);
    if (cursor) g_object_unref(cursor);
  }

  static gboolean OnMotion(GtkWidget*, GdkEventMotion* e, gpointer data) {
    auto* self = static_cast<GtkWindowView*>(data);
    MovePress& press = self->move_press_;
    if (press.pending && (e->state & GDK_BUTTON1_MASK) &&
        gtk_drag_check_threshold(self->canvas_, press.at.x, press.at.y, static_cast<int>(e->x), static_cast<int>(e->y))) {
      press.pending = false;
      gtk_window_begin_move_drag(GTK_WINDOW(self->gwin_), 1, press.root_x, press.root_y, e->time);
      return TRUE;
    }
    Control* under = nullptr;
    Control* target = TargetAt(self->window_, UiPoint{static_cast<int>(e->x), static_cast<int>(e->y)}, &under);
    if (!self->Alive(self->pressed_, self->pressed_flag_)) self->SetHot(target);
    GdkWindowEdge edge;
    if (self->EdgeAt(static_cast<int>(e->x), static_cast<int>(e->y), &edge)) {
      self->SetNamedCursor(EdgeCursorName(edge));
    } else {
      self->SetNamedCursor(CursorNameUnder(under));
    }
    return TRUE;
  }

  // The resize band of the skin under a point of the window, when the window can be
  // resized there now.
  bool EdgeAt(int x, int y, GdkWindowEdge* edge) const {
    if (!gwin_ || window_.IsMaximized()) return false;
    return ui::EdgeAt(size_box_, gtk_widget_get_allocated_width(canvas_), gtk_widget_get_allocated_height(canvas_),
                      x, y, edge);
  }

  // The wheel scrolls the nearest scrolled box under the pointer.
  static gboolean OnScroll(GtkWidget*, GdkEventScroll* e, gpointer data) {
    auto* self = static_cast<GtkWindowView*>(data);
    double dy = 0;
    if (e->direction == GDK_SCROLL_UP) dy = -1;
    if (e->direction == GDK_SCROLL_DOWN) dy = 1;
    if (e->direction == GDK_SCROLL_SMOOTH) dy = e->delta_y;
    if (dy == 0) return FALSE;
    Control* hit = self->window_.FindControlAt(UiPoint{static_cast<int>(e->x), static_cast<int>(e->y)});
    for (Control* c = hit; c; c = c->GetParent()) {
      auto* box = dynamic_cast<Box*>(c);
      if (box && box->GetScrollRange() > 0) {
        box->ScrollBy(static_cast<int>(dy * kWheelStep));
        return TRUE;
      }
    }
    return FALSE;
  }

  static gboolean OnLeave(GtkWidget*, GdkEventCrossing*, gpointer data) {
    auto* self = static_cast<GtkWindowView*>(data);
    if (!self->Alive(self->pressed_, self->pressed_flag_)) self->SetHot(nullptr);
    return TRUE;
  }

  static gboolean OnPress(GtkWidget*, GdkEventButton* e, gpointer data) {
    auto* self = static_cast<GtkWindowView*>(data);
    if (e->type != GDK_BUTTON_PRESS) return TRUE;  // double clicks are two clicks already
    const UiPoint p{static_cast<int>(e->x), static_cast<int>(e->y)};
    Control* under = nullptr;
    Control* target = TargetAt(self->window_, p, &under);
    if (e->button == 3) {
      if (under) under->SendEvent(kEventMouseMenu, 0, 0, p);
      return TRUE;
    }
    if (e->button != 1) return TRUE;
    GdkWindowEdge edge;
    if (self->EdgeAt(p.x, p.y, &edge)) {
      gtk_window_begin_resize_drag(GTK_WINDOW(self->gwin_), edge, 1, static_cast<int>(e->x_root),
                                   static_cast<int>(e->y_root), e->time);
      return TRUE;
    }
    // A click on the window's own content takes the keyboard focus from an edit or a page.
    if (!gtk_widget_has_focus(self->canvas_)) gtk_widget_grab_focus(self->canvas_);
    const std::weak_ptr<char> view_alive = self->life_;
    self->window_.OnViewFocusedControl(IsTabStop(target) ? target : nullptr);
    if (view_alive.expired()) return TRUE;
    if (!target) {
      // The caption moves the window once the pointer is dragged (OnMotion): a plain
      // click leaves the window manager out, whose grab would take the keyboard away and
      // give it back to wherever the window's activation puts it (a page).
      if (p.y < self->caption_height_ && self->gwin_) {
        self->move_press_ = MovePress{true, p, static_cast<int>(e->x_root), static_cast<int>(e->y_root)};
      }
      return TRUE;
    }
    self->pressed_ = target;
    self->pressed_flag_ = target->GetWeakFlag();
    target->SetState(ControlState::kPushed);
    target->SendEvent(kEventButtonDown, 0, 0, p);
    if (!view_alive.expired()) self->KeepKeyboardAfterClick(target);
    return TRUE;
  }

  // A click on the window's own content (its caption, a toolbar, a tab's header) leaves
  // the keyboard with the window, even when the click showed a page that took it.
  void KeepKeyboardAfterClick(Control* clicked) {
    if (!gwin_ || FocusIsOwn()) return;
    const auto clicked_alive = clicked ? clicked->GetWeakFlag() : std::weak_ptr<nbase::WeakFlag>();
    gtk_widget_grab_focus(canvas_);
    window_.OnViewFocusedControl(!clicked_alive.expired() && IsTabStop(clicked) ? clicked : nullptr);
  }

  static gboolean OnRelease(GtkWidget*, GdkEventButton* e, gpointer data) {
    auto* self = static_cast<GtkWindowView*>(data);
    if (e->button != 1) return TRUE;
    self->move_press_.pending = false;
    Control* pressed = self->Alive(self->pressed_, self->pressed_flag_);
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
    const std::weak_ptr<char> view_alive = self->life_;
    pressed->Activate(p);
    if (!view_alive.expired()) self->KeepKeyboardAfterClick(pressed);
    return TRUE;
  }

  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<GtkWindowView*>(data)->window_.OnViewCloseRequest();
    return TRUE;
  }

  // Our own Destroy() disconnects first, so only a destruction nobody here asked for
  // arrives: GTK destroys the widget when its X window was destroyed by another client.
  static void OnDestroyedFromOutside(GtkWidget* widget, gpointer data) {
    auto* self = static_cast<GtkWindowView*>(data);
    if (self->sync_idle_) g_source_remove(self->sync_idle_);
    self->sync_idle_ = 0;
    self->gwin_ = self->overlay_ = self->canvas_ = nullptr;
    self->entries_.Forget();
    if (self->edge_gesture_) {
      g_signal_handlers_disconnect_by_data(self->edge_gesture_, self);
      g_object_unref(self->edge_gesture_);
      self->edge_gesture_ = nullptr;
    }
    g_signal_handlers_disconnect_by_data(widget, self);
    g_object_unref(widget);
    // Destroys this view: nothing after it.
    self->window_.OnViewDestroyed();
  }

  static gboolean OnConfigure(GtkWidget*, GdkEventConfigure* e, gpointer data) {
    auto* self = static_cast<GtkWindowView*>(data);
    // Until it is mapped, the place the kit gave the window stands.
    if (!self->placed_before_map_) self->window_.OnViewMoved(e->x, e->y);
    self->window_.OnViewResized(e->width, e->height);
    return FALSE;
  }

  static gboolean OnFocusIn(GtkWidget*, GdkEventFocus*, gpointer data) {
    static_cast<GtkWindowView*>(data)->window_.OnViewFocusChanged(true);
    return FALSE;
  }

  static gboolean OnFocusOut(GtkWidget*, GdkEventFocus*, gpointer data) {
    static_cast<GtkWindowView*>(data)->window_.OnViewFocusChanged(false);
    return FALSE;
  }

  // A window manager may place a window by its own rules when the program is busy as it
  // maps it (a long text being laid out): the window goes where the kit put it.
  static void OnEdgePressed(GtkGestureMultiPress* gesture, gint presses, gdouble x, gdouble y, gpointer data) {
    auto* self = static_cast<GtkWindowView*>(data);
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
    gtk_window_begin_resize_drag(GTK_WINDOW(self->gwin_), edge, 1, static_cast<int>(root_x), static_cast<int>(root_y),
                                 gdk_event_get_time(event));
  }

  static gboolean OnMapped(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<GtkWindowView*>(data);
    if (!self->placed_before_map_) return FALSE;
    self->placed_before_map_ = false;
    if (self->window_.IsMaximized()) return FALSE;
    // Kept on the screen, as window managers keep a window they place.
    const UiRect& rect = self->window_.GetWindowRect();
    const UiRect work = GlobalManager::GetWorkArea();
    const int x = std::max(work.left, std::min(rect.left, work.right - rect.Width()));
    const int y = std::max(work.top, std::min(rect.top, work.bottom - rect.Height()));
    gtk_window_move(GTK_WINDOW(self->gwin_), x, y);
    if (x != rect.left || y != rect.top) self->window_.OnViewMoved(x, y);
    return FALSE;
  }

  static gboolean OnWindowState(GtkWidget*, GdkEventWindowState* e, gpointer data) {
    const GdkWindowState state = e->new_window_state;
    static_cast<GtkWindowView*>(data)->window_.OnViewStateChanged((state & GDK_WINDOW_STATE_MAXIMIZED) != 0,
                                                                  (state & GDK_WINDOW_STATE_ICONIFIED) != 0);
    return FALSE;
  }

  // The widget with the keyboard focus is one of the view's own (canvas, entries) rather
  // than a native view placed in the window by another layer (a web page).
  bool FocusIsOwn() const {
    GtkWidget* focus = gwin_ ? gtk_window_get_focus(GTK_WINDOW(gwin_)) : nullptr;
    if (!focus || focus == canvas_) return true;
    return entries_.IsEntry(focus);
  }

  // Keys go to the window's handlers first (shortcuts), then, when passed on, to the
  // focused edit. A page with the focus owns its keys: only Ctrl combinations reach the
  // window's handlers (before the page). The web view hands back the keys it did not
  // use by dispatching the same event again; those go on through GTK's own handling.
  static gboolean OnKey(GtkWidget*, GdkEventKey* e, gpointer data) {
    auto* self = static_cast<GtkWindowView*>(data);
    // A disabled window (a modal dialog over it) takes no input at all.
    if (!self->window_.IsWindowEnabled()) return TRUE;
    const bool down = e->type == GDK_KEY_PRESS;
    const WPARAM vk = VirtualKeyFromGdk(e);
    if (vk == 0) return FALSE;
    LPARAM modifiers = ModifiersFromGdk(e->state);
    // The state GDK reports is the one before this key: a modifier's own key changes it.
    const LPARAM own = vk == VK_CONTROL ? kKeyStateControl : vk == VK_SHIFT ? kKeyStateShift
                     : vk == VK_MENU    ? kKeyStateAlt     : 0;
    modifiers = down ? (modifiers | own) : (modifiers & ~own);
    // The page that gave this key back; it waits to see the key once more.
    // (The page may have moved the focus meanwhile: a Tab at its end leaves the page.)
    GObjectPtr<GtkWidget> giving_page;
    const KeySeen seen{e->type, e->keyval, e->hardware_keycode, e->time};
    auto pending = std::find_if(self->handed_to_page_.begin(), self->handed_to_page_.end(),
                                [&seen](const HandedKey& handed) { return handed.key == seen; });
    if (pending != self->handed_to_page_.end()) {
      giving_page = std::move(pending->page);
      self->handed_to_page_.erase(pending);
    } else if (!self->FocusIsOwn()) {
      // The window's Ctrl shortcuts come first, also in a page's field that would use
      // the key itself; what the window's handlers pass on goes to the page.
      if (modifiers & kKeyStateControl) {
        const std::weak_ptr<char> view_alive = self->life_;
        const bool passed = self->window_.DeliverKey(down ? WM_KEYDOWN : WM_KEYUP, vk, modifiers);
        if (view_alive.expired() || !self->gwin_ || !passed) return TRUE;
        if (self->FocusIsOwn()) return FALSE;
      }
      // Several keys may be on their way through the page at once (a key's release
      // follows its press before the page gave the press back); keys the page used never
      // come back, so only the latest few are remembered.
      if (self->handed_to_page_.size() >= kMaxHandedKeys) self->handed_to_page_.pop_front();
      GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(self->gwin_));
      GObjectPtr<GtkWidget> page(focus ? GTK_WIDGET(g_object_ref(focus)) : nullptr);
      self->handed_to_page_.push_back(HandedKey{seen, std::move(page)});
      return FALSE;
    }
    if (giving_page) {
      // A page owns the keys it left unused (Esc closing its own pop-up, Tab at its end);
      // the window's handlers had its Ctrl shortcuts before it. The web view lets the
      // next arrival of a key it gave back through untouched; it must get that arrival,
      // or it would let the next key the user types go by unseen.
      if (gtk_window_get_focus(GTK_WINDOW(self->gwin_)) == giving_page.get()) return FALSE;
      if (gtk_widget_get_toplevel(giving_page.get()) == self->gwin_) {
        gtk_widget_event(giving_page.get(), reinterpret_cast<GdkEvent*>(e));
      }
      return TRUE;
    }
    Window& window = self->window_;
    const std::weak_ptr<char> view_alive = self->life_;
    bool passed = window.DeliverKey(down ? WM_KEYDOWN : WM_KEYUP, vk, modifiers);
    const uint32_t ch = gdk_keyval_to_unicode(e->keyval);
    if (passed && down && ch >= 0x20 && ch != 0x7F && !(modifiers & (kKeyStateControl | kKeyStateAlt))) {
      passed = window.DeliverKey(WM_CHAR, ch, modifiers);
    }
    // Kept by a handler (or the window is gone): the key ends here.
    if (view_alive.expired() || !passed) return TRUE;
    return FALSE;
  }

  struct KeySeen {
    GdkEventType type = GDK_NOTHING;
    guint keyval = 0;
    guint16 keycode = 0;
    guint32 time = 0;
    bool operator==(const KeySeen& o) const {
      return type == o.type && keyval == o.keyval && keycode == o.keycode && time == o.time;
    }
  };

  Window& window_;
  GtkWidget* gwin_ = nullptr;
  GtkWidget* overlay_ = nullptr;
  GtkWidget* canvas_ = nullptr;
  GtkEntryMirror entries_{window_, *this};
  guint sync_idle_ = 0;
  std::unique_ptr<GtkDropSite> drop_site_;  // while a drop target is registered
  int caption_height_ = 0;
  UiRect size_box_;
  bool placed_before_map_ = false;
  bool paint_reported_ = false;
  GtkGesture* edge_gesture_ = nullptr;
  // Keys handed to a page that may come back, with the page they went to.
  struct HandedKey {
    KeySeen key;
    GObjectPtr<GtkWidget> page;
  };
  static constexpr size_t kMaxHandedKeys = 16;
  std::deque<HandedKey> handed_to_page_;
  bool resizable_ = true;
  Control* hot_ = nullptr;
  std::weak_ptr<nbase::WeakFlag> hot_flag_;
  Control* pressed_ = nullptr;
  std::weak_ptr<nbase::WeakFlag> pressed_flag_;
  // A press on the caption's free part, which becomes a move once the pointer is dragged.
  struct MovePress {
    bool pending = false;
    UiPoint at;
    int root_x = 0, root_y = 0;
  };
  MovePress move_press_;
  // Expires with the view: handlers a click or a key runs may destroy it.
  std::shared_ptr<char> life_ = std::make_shared<char>();
};

}  // namespace

std::unique_ptr<WindowView> NewGtkWindowView(Window& window) { return std::make_unique<GtkWindowView>(window); }

}  // namespace ui
