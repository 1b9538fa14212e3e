// The GTK 3 backend: makes the windows' GTK views and answers the kit's questions about
// the screen (work area, scale, pointer) through GDK. UI thread only.
#include <gtk/gtk.h>

#include <memory>

#include "kit/ui/gtk/glib_loop_runner.h"
#include "kit/ui/gtk/gtk_painter.h"
#include "kit/ui/gtk/gtk_status_icon_view.h"
#include "kit/ui/gtk/gtk_window_view.h"
#include "kit/ui/window_view.h"
#include "platform/display.h"

namespace ui {
namespace {

// Holds no state: each answer reads the default GDK display at the time of the call, so a backend
// made by CreateGtkBackend follows monitor and pointer changes.
class GtkBackend : public ViewBackend {
 public:
  std::unique_ptr<WindowView> CreateView(Window& window) override { return NewGtkWindowView(window); }

  // Uses the primary monitor, else monitor 0, and turns GDK's x/y/width/height into
  // left/top/right/bottom, e.g. area {0, 27, 1920, 1053} gives {0, 27, 1920, 1080}; with no
  // display or monitor a fixed 1920x1040 rectangle at the origin stands in.
  UiRect GetWorkArea() override {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (!monitor && display) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return UiRect{0, 0, 1920, 1040};
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    return UiRect{area.x, area.y, area.x + area.width, area.y + area.height};
  }

  // Reads monitor 0, not the primary monitor GetWorkArea prefers; GDK's scale is a whole number,
  // so the result is 1.0, 2.0 and so on, and 1.0 without a monitor.
  double GetDisplayScale() override {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display ? gdk_display_get_monitor(display, 0) : nullptr;
    return monitor ? gdk_monitor_get_scale_factor(monitor) : 1.0;
  }

  std::unique_ptr<StatusIconView> CreateStatusIconView(StatusIcon& icon) override {
    return CreateGtkStatusIconView(icon);
  }

  // A null screen asks GDK for the position only, in root-window coordinates; without a seat or
  // pointer the point stays {0, 0}.
  UiPoint GetCursorPos() override {
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return UiPoint{};
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    return UiPoint{x, y};
  }

  void SetCursorPos(UiPoint point) override {
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return;
    gdk_device_warp(pointer, gdk_display_get_default_screen(display), point.x, point.y);
    // Sends the warp to the server now instead of with the next batch of requests.
    gdk_display_flush(display);
  }

  UiSize MeasureText(const std::wstring& text, const FontInfo& font, int max_width) override {
    return MeasureTextWithPango(text, font, max_width);
  }

  std::unique_ptr<nbase::LoopRunner> CreateLoopRunner() override { return CreateGlibLoopRunner(); }
};

}  // namespace

std::unique_ptr<ViewBackend> CreateGtkBackend() {
  // No display means no backend: the caller gets null.
  if (!platform::OpenDisplay()) return nullptr;
  return std::make_unique<GtkBackend>();
}

}  // namespace ui
