// The seam between the window model and what shows it. A view renders one Window; a
// backend makes views and answers questions about the screen. Two backends exist: the
// GTK 3 one (ui/gtk) and the headless one (ui/headless). UI thread only.
#pragma once

#include <memory>
#include <string>

#include "kit/base/message_loop.h"
#include "kit/ui/ui_types.h"

namespace ui {

class Control;
class DropTarget;
class Window;

struct FontInfo {
  std::wstring family;  // empty: the desktop's default
  int size = 14;        // pixels, already scaled
  bool bold = false;
  bool italic = false;
  bool underline = false;
};

// How a window is shown.
struct WindowStyle {
  bool popup = false;        // no frame, no taskbar entry (menus, toasts)
  bool topmost = false;      // stays above other windows
  bool no_activate = false;  // showing it does not take the focus (toasts)
  bool resizable = true;
};

class WindowView {
 public:
  virtual ~WindowView() = default;
  // `owner` may be null. The window's class name, title and rectangle are read from the
  // window itself.
  virtual bool Create(const WindowStyle& style, Window* owner) = 0;
  virtual void Show(bool show, bool activate) = 0;
  // Ties the window to `owner` (null: none): it stays above it and, when `modal`, the
  // window manager treats it as the owner's modal dialog.
  virtual void SetOwner(Window* owner, bool modal) {}
  virtual void SetTitle(const std::wstring& title) = 0;
  virtual void SetEnabled(bool enabled) = 0;
  // Screen position and size.
  virtual void SetRect(const UiRect& rect) = 0;
  virtual void Minimize() = 0;
  virtual void Maximize(bool maximize) = 0;
  virtual void Focus() = 0;
  // The kit focus moved to `control`: a view that shows it with a widget of its own (an
  // edit's entry) gives that widget the keyboard focus.
  virtual void FocusControl(Control* control) {}
  // Redraw soon.
  virtual void Invalidate() = 0;
  virtual void Destroy() = 0;
  // The native widget that other layers place their own widgets in, over the window's
  // drawn content (a GtkOverlay for the GTK view); null for views without one.
  virtual void* GetNativeContainer() const { return nullptr; }
  // Drags over the window go to `target` (null: the window takes no drags). False when
  // the view cannot take drags.
  virtual bool SetDropTarget(DropTarget* target) { return false; }
};

// Shows one status icon (a tray icon) for StatusIcon. UI thread only.
class StatusIconView {
 public:
  virtual ~StatusIconView() = default;
  // Puts the icon into the tray (when the desktop has a tray host).
  virtual bool Create() = 0;
  // A picture file (any format the view reads); false when it cannot be read. An empty
  // name, or `blank`, shows a transparent picture of the same size.
  virtual bool SetImage(const std::string& path) = 0;
  virtual void SetBlank(bool blank) = 0;
  virtual void SetTooltip(const std::wstring& text) = 0;
  virtual void SetVisible(bool visible) = 0;
  // Whether a tray host shows the icon now.
  virtual bool IsEmbedded() = 0;
  // The icon's screen rectangle; empty when it is not embedded.
  virtual UiRect GetGeometry() = 0;
};

class StatusIcon;

class ViewBackend {
 public:
  virtual ~ViewBackend() = default;
  virtual std::unique_ptr<WindowView> CreateView(Window& window) = 0;
  // The usable area of the primary monitor, in screen pixels.
  virtual UiRect GetWorkArea() = 0;
  virtual double GetDisplayScale() = 0;
  // Size of a text; max_width < 0: one line.
  virtual UiSize MeasureText(const std::wstring& text, const FontInfo& font, int max_width) = 0;
  // The view of a tray icon; it reports the user's mouse to `icon`.
  virtual std::unique_ptr<StatusIconView> CreateStatusIconView(StatusIcon& icon) = 0;
  // The mouse pointer's screen position; SetCursorPos moves it (tests, drivers).
  virtual UiPoint GetCursorPos() = 0;
  virtual void SetCursorPos(UiPoint point) = 0;
  // How the UI thread's loop waits (null: the kit's own loop).
  virtual std::unique_ptr<nbase::LoopRunner> CreateLoopRunner() = 0;
};

// Backends, defined in their view folders.
std::unique_ptr<ViewBackend> CreateHeadlessBackend();
// Null when GTK cannot open a display.
std::unique_ptr<ViewBackend> CreateGtkBackend();

}  // namespace ui
