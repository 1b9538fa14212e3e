#pragma once

#include <chrono>
#include <string>

#include "client/form/tray_icon_hover.h"
#include "kit/ui/status_icon.h"
#include "kit/ui/ui_types.h"
#include "kit/ui/window.h"

// The tray icon's callback message to the main window (WM_USER + 1002).
constexpr ui::UINT kTrayIconMessage = 2026;

// The main window's tray icon: added when the main window is set up and deleted when it
// is destroyed; it flashes while messages are unread (when the settings allow it),
// shows the message centre while the pointer rests on it, brings the main window back
// on a left click and opens the tray menu on a right click. The main window hands every
// window message to HandleMessage first. UI thread only.
class TrayIcon {
 public:
  static constexpr ui::UINT kIconId = 107;
  static constexpr ui::UINT kFlashTimerId = 1;

  struct Intervals {
    std::chrono::milliseconds flash{500};
    std::chrono::milliseconds hover{1000};
  };

  TrayIcon() : TrayIcon(Intervals{}) {}
  explicit TrayIcon(Intervals intervals);
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  // Adds the icon for `main_window` (`image` may be empty: no picture) and makes it the
  // process's tray icon. The icon counts as added only when that worked.
  bool Add(ui::Window& main_window, const std::string& image, const std::wstring& tip);
  // Stops the flashing and the hover and deletes the icon.
  void Delete();
  bool IsAdded() const { return icon_.IsAdded(); }

  // The flash and hover timers and the icon's callback message; false for other messages.
  bool HandleMessage(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam);
  void OnTrayIconMessage(ui::WPARAM wparam, ui::LPARAM lparam);

  void StartFlash();
  void StopFlash();
  bool IsFlashing() const { return flashing_; }
  void OnFlashTick();

  ui::StatusIcon& icon() { return icon_; }
  TrayIconHover& hover() { return hover_; }

  // The tray icon of the main window, or null.
  static TrayIcon* GetMainTray();

 private:
  ui::Window* Window() const { return window_ ? ui::Window::FromId(window_) : nullptr; }

  Intervals intervals_;
  ui::Window::Id window_ = 0;
  ui::StatusIcon icon_;
  TrayIconHover hover_;
  bool flashing_ = false;
};

// The tray icon's flashing, for the message centre, the read notifications and the
// settings dialog; nothing happens while there is no main window with its tray icon.
void StartTrayFlash();
void StopTrayFlash();
