#pragma once

#include <chrono>

#include "kit/ui/ui_types.h"
#include "kit/ui/window.h"

namespace ui {
class StatusIcon;
}

// Hover detection over the tray icon. The tray reports the pointer resting on the icon
// but never that it left, so while a hover is under way the main window's timer checks
// every second whether the pointer is still over the icon or over the message centre;
// when it is not, the message centre is hidden again. UI thread only.
class TrayIconHover {
 public:
  static constexpr ui::UINT kHoverTimerId = 2;

  explicit TrayIconHover(std::chrono::milliseconds check_interval = std::chrono::milliseconds(1000))
      : check_interval_(check_interval) {}

  // The main window that owns the hover timer.
  void Init(ui::Window::Id window) { window_ = window; }
  // Takes the cursor position, shows the message centre above it (when something is
  // unread) and starts the check timer.
  void Begin();
  // One check (the tick of the main window's hover timer, which its tray icon hands
  // here): ends the hover when the pointer has left both the icon
  // and the message centre.
  void Check();
  // Reads the icon's place on the screen from the tray; false when the tray does not
  // show the icon.
  bool FindIconRect(const ui::StatusIcon& icon);

  bool IsHovering() const { return hovering_; }
  void SetHovering(bool hovering) { hovering_ = hovering; }
  const ui::UiRect& GetIconRect() const { return icon_rect_; }
  const ui::UiPoint& GetPointer() const { return pointer_; }

 private:
  ui::Window::Id window_ = 0;
  bool hovering_ = false;
  ui::UiPoint pointer_;
  ui::UiRect icon_rect_;
  std::chrono::milliseconds check_interval_;
};
