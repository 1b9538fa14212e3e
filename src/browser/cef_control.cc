/*
 * Drives a windowless browser and shows it on a GTK drawing area, the canvas, placed over the
 * control's spot in the kit window. The handler's delegate calls deliver each rendered picture to
 * OnPaint, which copies it into the page or drop-down bitmap and queues a redraw; the canvas's
 * draw signal then runs Paint, which blends both with cairo. PlaceCanvas builds the canvas once a
 * kit host widget exists and routes its GTK input to HandleInput, which turns it into CEF mouse,
 * wheel, key and focus calls; key presses pass the input-method context first, whose commits come
 * back through OnImeCommit. The destructor detaches the handler before it tears down the canvas
 * and bitmaps.
 */
#include "browser/cef_control.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstring>

#include "browser/browser_threads.h"
#include "browser/kit_host_widget.h"
#include "cef/cef_event_flags.h"
#include "cef/cef_native_window.h"
#include "kit/base/thread_manager.h"
#include "kit/ui/gtk/gtk_keys.h"

namespace ui_comp {
namespace {

// Mouse buttons are masked out before conversion. Keypad keys from KP_Space to KP_9, and Num_Lock,
// add the keypad flag, and each left or right Shift, Control, Alt and Super adds the side flag.
// Example: Shift_R pressed while Shift is held gives the shift flag plus IS_RIGHT.
uint32_t KeyboardModifiers(const GdkEventKey& key) {
  // A key event carries the keys and locks; the buttons are the mouse events' to tell.
  uint32_t flags = CefEventFlagsOfGdkState(key.state & ~(GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK));
  if (key.keyval >= GDK_KEY_KP_Space && key.keyval <= GDK_KEY_KP_9) flags |= EVENTFLAG_IS_KEY_PAD;
  if (key.keyval == GDK_KEY_Num_Lock) flags |= EVENTFLAG_IS_KEY_PAD;
  switch (key.keyval) {
    case GDK_KEY_Shift_L: case GDK_KEY_Control_L: case GDK_KEY_Alt_L: case GDK_KEY_Super_L:
      flags |= EVENTFLAG_IS_LEFT;
      break;
    case GDK_KEY_Shift_R: case GDK_KEY_Control_R: case GDK_KEY_Alt_R: case GDK_KEY_Super_R:
      flags |= EVENTFLAG_IS_RIGHT;
      break;
    default:
      break;
  }
  return flags;
}

// Coordinates are truncated toward zero: 10.7 becomes 10.
CefMouseEvent MouseEventAt(double x, double y, guint state) {
  CefMouseEvent event;
  event.x = static_cast<int>(x);
  event.y = static_cast<int>(y);
  event.modifiers = CefEventFlagsOfGdkState(state);
  return event;
}

// GDK button 3 is right and 2 is middle; every other number, including 1 and any extra buttons,
// becomes left.
cef_mouse_button_type_t ButtonOf(guint button) {
  return button == 3 ? MBT_RIGHT : button == 2 ? MBT_MIDDLE : MBT_LEFT;
}

constexpr int kWheelNotch = 120;

}  // namespace

// Frees first, so a non-positive size leaves the bitmap empty and invalid. Otherwise the pixels
// are zero-filled: 800×600 gives 1,920,000 bytes.
void CefControl::MemoryBitmap::Create(int w, int h) {
  Free();
  if (w <= 0 || h <= 0) return;
  pixels.assign(static_cast<size_t>(w) * h * 4, 0);
  width = w;
  height = h;
  valid = true;
}

// Swapping with an empty vector releases the capacity, which clear() would keep.
void CefControl::MemoryBitmap::Free() {
  std::vector<unsigned char>().swap(pixels);
  width = height = 0;
  valid = false;
}

// Browsers are closed while the handler still knows its host window. Clearing the host and the
// delegate afterwards leaves the handler with no pointer to this control or its window. The canvas
// goes next, and only then the bitmaps that Paint reads.
CefControl::~CefControl() {
  if (browser_handler_) {
    // Every browser of the handler, the developer tools shown here included.
    if (browser_handler_->GetBrowser()) browser_handler_->CloseAllBrowser();
    browser_handler_->SetHostWindow(nullptr);
    browser_handler_->SetHandlerDelegate(nullptr);
  }
  DestroyCanvas();
  view_bitmap_.Free();
  popup_bitmap_.Free();
}

// The base class runs first so GetWindow is set. The first attach to a window initialises the
// browser; a later one only points the existing handler at the new window's host widget. Detaching
// (a null window) does nothing here.
void CefControl::SetOwner(ui::Box* parent, ui::Window* window) {
  ui::Control::SetOwner(parent, window);
  if (!window) return;
  if (!browser_handler_) {
    InitBrowser();
  } else {
    browser_handler_->SetHostWindow(FindKitHostWidget(window));
  }
  PlaceCanvas();
}

// The off-screen browser asks for its size as it is made.
void CefControl::PrepareHandler() { browser_handler_->SetViewRect(GetPos()); }

// Only one browser per handler. Creation is asynchronous, so GetBrowser stays null until the
// engine reports the browser; the empty address loads nothing.
void CefControl::CreateBrowserInstance() {
  if (!browser_handler_ || browser_handler_->GetBrowser()) return;
  CefWindowInfo window_info;
  window_info.SetAsWindowless(browser_handler_->GetHostWindow());
  CefBrowserSettings settings;
  CefBrowserHost::CreateBrowser(window_info, browser_handler_.get(), CefString(), settings, nullptr, nullptr);
}

// Null when there is no handler, so every caller checks before use.
CefRefPtr<CefBrowserHost> CefControl::Host() {
  return browser_handler_ ? browser_handler_->GetBrowserHost() : nullptr;
}

// The handler's view rect is what GetViewRect and GetScreenPoint report to the engine, so it
// follows every move or resize, along with the canvas.
void CefControl::SetPos(const ui::UiRect& rect) {
  ui::Control::SetPos(rect);
  if (browser_handler_) browser_handler_->SetViewRect(rect);
  PlaceCanvas();
}

// Tells the engine the view is hidden whenever the control is not effectively visible, and shown
// again otherwise.
void CefControl::OnVisibilityChanged() {
  PlaceCanvas();
  if (auto host = Host()) host->WasHidden(!IsEffectivelyVisible());
}

// With a canvas, setting focus only grabs GTK focus; the canvas's focus-in event then reaches
// HandleInput, which tells the browser, so the browser is not told twice. Losing focus is sent
// directly.
void CefControl::HandleEvent(const ui::EventArgs& args) {
  if (args.Type != ui::kEventSetFocus && args.Type != ui::kEventKillFocus) return;
  CefRefPtr<CefBrowserHost> host = Host();
  if (!host) return;
  if (args.Type == ui::kEventSetFocus && canvas_) {
    // The canvas's own focus-in tells the browser.
    gtk_widget_grab_focus(canvas_);
    return;
  }
  host->SendFocusEvent(args.Type == ui::kEventSetFocus);
}

// Without a kit host widget (headless) there is nothing to place. The canvas is built once: the
// sink gives the control its own reference, released in DestroyCanvas. The event masks are needed
// because a drawing area receives none of these events by default. Every handler gets this as its
// data, which DestroyCanvas uses to disconnect them all. Each lambda has no captures, so the unary
// + turns it into the plain function pointer G_CALLBACK needs.
void CefControl::PlaceCanvas() {
  CefWindowHandle host = FindKitHostWidget(GetWindow());
  if (!host) return;
  // The kit window's view may come after the control joined it.
  if (browser_handler_) browser_handler_->SetHostWindow(host);
  if (!canvas_) {
    canvas_ = gtk_drawing_area_new();
    g_object_ref_sink(canvas_);
    gtk_widget_set_can_focus(canvas_, TRUE);
    gtk_widget_add_events(canvas_, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                       GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK | GDK_ENTER_NOTIFY_MASK |
                                       GDK_LEAVE_NOTIFY_MASK | GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK |
                                       GDK_FOCUS_CHANGE_MASK);
    g_signal_connect(canvas_, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer self) -> gboolean {
                       static_cast<CefControl*>(self)->Paint(cr);
                       return TRUE;
                     }), this);
    for (const char* signal : {"button-press-event", "button-release-event", "motion-notify-event", "scroll-event",
                               "leave-notify-event", "key-press-event", "key-release-event", "focus-in-event",
                               "focus-out-event", "grab-broken-event"}) {
      g_signal_connect(canvas_, signal, G_CALLBACK(+[](GtkWidget*, GdkEvent* event, gpointer self) -> gboolean {
                         return static_cast<CefControl*>(self)->HandleInput(event);
                       }), this);
    }
    // A modal window or menu of this program taking the input shadows the canvas: for
    // the page that is the same loss of the mouse as another client's grab.
    g_signal_connect(canvas_, "grab-notify", G_CALLBACK(+[](GtkWidget*, gboolean was_grabbed, gpointer self) {
                       // False means the canvas has just been shadowed by a grab; true means the
                       // grab ended, which needs nothing.
                       if (was_grabbed) return;
                       auto* control = static_cast<CefControl*>(self);
                       if (!control->IsEffectivelyVisible() || !control->IsEffectivelyEnabled()) return;
                       CefRefPtr<CefBrowserHost> browser_host = control->Host();
                       if (browser_host) browser_host->SendCaptureLostEvent();
                     }), this);
    // The input-method context needs the canvas's GdkWindow, which exists only after realize,
    // hence the handler below.
    im_context_ = gtk_im_multicontext_new();
    g_signal_connect(im_context_, "commit", G_CALLBACK(+[](GtkIMContext*, const char* text, gpointer self) {
                       static_cast<CefControl*>(self)->OnImeCommit(text);
                     }), this);
    g_signal_connect(canvas_, "realize", G_CALLBACK(+[](GtkWidget* widget, gpointer self) {
                       auto* control = static_cast<CefControl*>(self);
                       gtk_im_context_set_client_window(control->im_context_, gtk_widget_get_window(widget));
                     }), this);
  }
  // Moved on every call. The canvas is shown only while the control is effectively visible and its
  // place has a non-zero area.
  const CefRect bounds = ToCefRect(GetPos());
  CefSetWindowParent(canvas_, host, bounds);
  CefShowWindow(canvas_, IsEffectivelyVisible() && !bounds.IsEmpty());
}

// Handlers are disconnected before anything is destroyed, so no signal raised during teardown
// reaches this control. gtk_widget_destroy takes the canvas out of its parent, and the unref drops
// the reference the sink took.
void CefControl::DestroyCanvas() {
  if (im_context_) {
    g_signal_handlers_disconnect_by_data(im_context_, this);
    gtk_im_context_set_client_window(im_context_, nullptr);
    g_object_unref(im_context_);
    im_context_ = nullptr;
  }
  if (canvas_) {
    g_signal_handlers_disconnect_by_data(canvas_, this);
    gtk_widget_destroy(canvas_);
    g_object_unref(canvas_);
    canvas_ = nullptr;
  }
}

// Cairo wraps the bitmap's bytes without copying, with 4 bytes a pixel per row. Nothing is drawn
// before the first page picture or while no browser exists.
void CefControl::Paint(cairo_t* cr) {
  if (!view_bitmap_.valid || !browser_handler_ || !browser_handler_->GetBrowser()) return;
  cairo_surface_t* view = cairo_image_surface_create_for_data(view_bitmap_.pixels.data(), CAIRO_FORMAT_ARGB32,
                                                             view_bitmap_.width, view_bitmap_.height,
                                                             view_bitmap_.width * 4);
  cairo_set_source_surface(cr, view, 0, 0);
  cairo_paint(cr);
  cairo_surface_destroy(view);
  if (popup_rect_.IsEmpty() || !popup_bitmap_.valid) return;
  // A drop-down reaching past the left or top edge shows its part inside the view.
  cairo_surface_t* popup = cairo_image_surface_create_for_data(popup_bitmap_.pixels.data(), CAIRO_FORMAT_ARGB32,
                                                              popup_bitmap_.width, popup_bitmap_.height,
                                                              popup_bitmap_.width * 4);
  // The source keeps the drop-down's true offset, while the fill starts clamped at 0; a drop-down
  // at (-10,5) fills from (0,5).
  cairo_set_source_surface(cr, popup, popup_rect_.x, popup_rect_.y);
  cairo_rectangle(cr, std::max(popup_rect_.x, 0), std::max(popup_rect_.y, 0), popup_rect_.width,
                  popup_rect_.height);
  cairo_fill(cr);
  cairo_surface_destroy(popup);
}

void CefControl::OnPaint(CefRefPtr<CefBrowser>, CefRenderHandler::PaintElementType type,
                         const CefRenderHandler::RectList&, const std::string* buffer, int width, int height) {
  // Frames whose buffer is shorter than width×height×4 are ignored.
  if (!buffer || width <= 0 || height <= 0 || buffer->size() < static_cast<size_t>(width) * height * 4) return;
  const size_t size = static_cast<size_t>(width) * height * 4;
  if (type == PET_VIEW) {
    // The bitmap is reallocated only when the size changes; frames of the same size overwrite it
    // in place.
    if (view_bitmap_.width != width || view_bitmap_.height != height) view_bitmap_.Create(width, height);
    std::memcpy(view_bitmap_.pixels.data(), buffer->data(), size);
  } else if (type == PET_POPUP) {
    // A drop-down's picture before any page picture, or while none is open, is dropped.
    if (!view_bitmap_.valid || popup_rect_.IsEmpty()) return;
    if (popup_bitmap_.width != width || popup_bitmap_.height != height) popup_bitmap_.Create(width, height);
    std::memcpy(popup_bitmap_.pixels.data(), buffer->data(), size);
  }
  // Drawing happens later, in Paint, when GTK handles the queued draw.
  if (canvas_) gtk_widget_queue_draw(canvas_);
}

// Showing needs nothing here: the rect comes through OnPopupSize and the picture through OnPaint.
// On hide, clearing the rect stops Paint drawing the drop-down, and the invalidate asks for a
// fresh page picture to cover where it was; the popup bitmap is kept for reuse.
void CefControl::OnPopupShow(CefRefPtr<CefBrowser>, bool show) {
  if (show) return;
  popup_rect_ = CefRect();
  if (auto host = Host()) host->Invalidate(PET_VIEW);
}

void CefControl::OnPopupSize(CefRefPtr<CefBrowser>, const CefRect& rect) {
  // A zero or negative size keeps the previous rect.
  if (rect.width > 0 && rect.height > 0) popup_rect_ = rect;
}

// True stops GTK from passing the event on. Hidden, disabled or browserless controls take nothing.
bool CefControl::HandleInput(GdkEvent* event) {
  CefRefPtr<CefBrowserHost> host = Host();
  if (!IsEffectivelyVisible() || !IsEffectivelyEnabled() || !host) return false;
  switch (event->type) {
    case GDK_BUTTON_PRESS:
      // Focus moves to the canvas first, so keys typed after a click go to the page.
      gtk_widget_grab_focus(canvas_);
      host->SendMouseClickEvent(MouseEventAt(event->button.x, event->button.y, event->button.state),
                                ButtonOf(event->button.button), false, 1);
      return true;
    // GDK delivers a plain press before this event, so a double click reaches the page as a count
    // of 1 and then 2.
    case GDK_2BUTTON_PRESS:
      // A double click of any button is a left double click.
      host->SendMouseClickEvent(MouseEventAt(event->button.x, event->button.y, event->button.state), MBT_LEFT,
                                false, 2);
      return true;
    case GDK_BUTTON_RELEASE:
      host->SendMouseClickEvent(MouseEventAt(event->button.x, event->button.y, event->button.state),
                                ButtonOf(event->button.button), true, 1);
      return true;
    case GDK_MOTION_NOTIFY:
      host->SendMouseMoveEvent(MouseEventAt(event->motion.x, event->motion.y, event->motion.state), false);
      return true;
    case GDK_LEAVE_NOTIFY:
      host->SendMouseMoveEvent(MouseEventAt(event->crossing.x, event->crossing.y, event->crossing.state), true);
      return true;
    // Wheel up gives a dy of +120. Smooth deltas are negated and scaled: a delta_y of 1.0 gives
    // -120. With Shift, down becomes a dx of -120 and a dy of 0.
    case GDK_SCROLL: {
      int dx = 0, dy = 0;
      switch (event->scroll.direction) {
        case GDK_SCROLL_UP: dy = kWheelNotch; break;
        case GDK_SCROLL_DOWN: dy = -kWheelNotch; break;
        case GDK_SCROLL_LEFT: dx = kWheelNotch; break;
        case GDK_SCROLL_RIGHT: dx = -kWheelNotch; break;
        default:
          dx = static_cast<int>(-event->scroll.delta_x * kWheelNotch);
          dy = static_cast<int>(-event->scroll.delta_y * kWheelNotch);
          break;
      }
      // With Shift held the wheel scrolls sideways.
      if ((event->scroll.state & GDK_SHIFT_MASK) && dx == 0) std::swap(dx, dy);
      host->SendMouseWheelEvent(MouseEventAt(event->scroll.x, event->scroll.y, event->scroll.state), dx, dy);
      return true;
    }
    case GDK_KEY_PRESS: {
      // Marks which press is being filtered, so a commit raised during the filter call can be
      // matched to it in OnImeCommit.
      key_in_filter_ = event;
      const bool taken = gtk_im_context_filter_keypress(im_context_, &event->key);
      key_in_filter_ = nullptr;
      if (!taken) SendKey(event, true);
      return true;
    }
    case GDK_KEY_RELEASE:
      if (!gtk_im_context_filter_keypress(im_context_, &event->key)) SendKey(event, false);
      return true;
    case GDK_FOCUS_CHANGE:
      if (event->focus_change.in) {
        gtk_im_context_focus_in(im_context_);
      } else {
        gtk_im_context_focus_out(im_context_);
      }
      host->SendFocusEvent(event->focus_change.in != 0);
      // False lets GTK's own focus handling run as well.
      return false;
    case GDK_GRAB_BROKEN:
      // Another window took the pointer while a button may be held on the page.
      host->SendCaptureLostEvent();
      return true;
    default:
      return false;
  }
}

// A press sends RAWKEYDOWN, then CHAR when it types something. Example: 'a' maps to 0x61 and sends
// both; Ctrl+a sends no CHAR. Return maps to 0x0d, below 0x20, so it sends no CHAR either. A
// character above 0xffff does not fit one char16_t, so it gets no CHAR.
void CefControl::SendKey(GdkEvent* event, bool press) {
  CefRefPtr<CefBrowserHost> host = Host();
  if (!host) return;
  const GdkEventKey& key = event->key;
  CefKeyEvent cef_event;
  cef_event.type = press ? KEYEVENT_RAWKEYDOWN : KEYEVENT_KEYUP;
  // The kit's table, so a page and a window see the same virtual key for a key.
  cef_event.windows_key_code = static_cast<int>(ui::VirtualKeyFromGdk(&key));
  cef_event.native_key_code = key.hardware_keycode;
  cef_event.modifiers = KeyboardModifiers(key);
  const gunichar character = gdk_keyval_to_unicode(key.keyval);
  cef_event.character = static_cast<char16_t>(character);
  cef_event.unmodified_character = cef_event.character;
  host->SendKeyEvent(cef_event);
  const bool shortcut = cef_event.modifiers & (EVENTFLAG_CONTROL_DOWN | EVENTFLAG_ALT_DOWN);
  if (!press || shortcut || character < 0x20 || character == 0x7f || character > 0xffff) return;
  cef_event.type = KEYEVENT_CHAR;
  host->SendKeyEvent(cef_event);
}

// Empty commits are ignored. During a press's filter call, text equal to that key's own character
// in UTF-8 is sent as the key press itself. Any other text, or a commit outside a press, goes in
// as input-method text with an empty range. own is zero-filled, so the UTF-8 bytes end in a
// terminator.
void CefControl::OnImeCommit(const char* text) {
  if (!text || !*text) return;
  // A plain key that the input method simply passed on is typed as that key, so the page
  // sees its key events.
  if (key_in_filter_) {
    char own[8] = {};
    const gunichar character = gdk_keyval_to_unicode(key_in_filter_->key.keyval);
    if (character) g_unichar_to_utf8(character, own);
    if (character && std::strcmp(own, text) == 0) {
      SendKey(key_in_filter_, true);
      return;
    }
  }
  if (auto host = Host()) host->ImeCommitText(text, CefRange(), 0);
}

// Returns true in every case. A non-CefControl target, an already attached tool or a missing
// handler does nothing. If either browser is not created yet, a task runs after this handler's
// browser appears; it posts back to the UI thread and retries only while both controls are alive.
// The tools use the target's client, so the target's handler receives their pictures and shows
// them. Setting devtool_attached_ makes later calls do nothing.
bool CefControl::OpenDevTools(ui::Control* view) {
  auto* target = dynamic_cast<CefControl*>(view);
  if (!target || devtool_attached_ || !browser_handler_ || !target->browser_handler_) return true;
  if (!browser_handler_->GetBrowser() || !target->browser_handler_->GetBrowser()) {
    CefControl* self = this;
    std::weak_ptr<nbase::WeakFlag> target_flag = target->GetWeakFlag();
    browser_handler_->AddAfterCreateTask(ToWeakCallback([self, target, target_flag] {
      nbase::ThreadManager::PostTask(kThreadUI, self->ToWeakCallback([self, target, target_flag] {
        if (!target_flag.expired()) self->OpenDevTools(target);
      }));
    }));
    return true;
  }
  CefWindowInfo window_info;
  window_info.SetAsWindowless(browser_handler_->GetHostWindow());
  CefBrowserSettings settings;
  CefRefPtr<CefBrowserHost> view_host = target->browser_handler_->GetBrowserHost();
  CefRefPtr<CefClient> client = view_host ? view_host->GetClient() : nullptr;
  if (auto host = Host()) host->ShowDevTools(window_info, client, settings, CefPoint());
  devtool_attached_ = true;
  if (cb_devtool_visible_change_) cb_devtool_visible_change_(true);
  return true;
}

}  // namespace ui_comp
