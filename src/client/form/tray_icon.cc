#include "client/form/tray_icon.h"

#include "client/core/client_settings.h"
#include "client/form/main_window_link.h"
#include "kit/ui/global_manager.h"

namespace {

TrayIcon* g_main_tray = nullptr;
// True while the flashing has blanked the icon; kept when the flashing stops, so the
// first tick of a later flashing may show the icon instead of blanking it.
bool g_flash_toggle = false;

}  // namespace

TrayIcon::TrayIcon(Intervals intervals) : intervals_(intervals), hover_(intervals.hover) {}

TrayIcon::~TrayIcon() { Delete(); }

bool TrayIcon::Add(ui::Window& main_window, const std::string& image, const std::wstring& tip) {
  window_ = main_window.GetId();
  hover_.Init(window_);
  g_main_tray = this;
  if (icon_.IsAdded()) return true;
  // At most 127 characters of tip, as the tray records it.
  return icon_.Add(main_window, kTrayIconMessage, kIconId, image, tip.substr(0, 127));
}

void TrayIcon::Delete() {
  if (g_main_tray == this) g_main_tray = nullptr;
  if (ui::Window* w = Window()) {
    w->KillTimer(kFlashTimerId);
    w->KillTimer(TrayIconHover::kHoverTimerId);
  }
  flashing_ = false;
  hover_.SetHovering(false);
  icon_.Delete();
}

TrayIcon* TrayIcon::GetMainTray() {
  if (g_main_tray && !g_main_tray->Window()) return nullptr;
  return g_main_tray;
}

bool TrayIcon::HandleMessage(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
  if (msg == ui::WM_TIMER && wparam == kFlashTimerId) {
    OnFlashTick();
    return true;
  }
  if (msg == ui::WM_TIMER && wparam == TrayIconHover::kHoverTimerId) {
    hover_.Check();
    return true;
  }
  if (msg == kTrayIconMessage) {
    OnTrayIconMessage(wparam, lparam);
    return true;
  }
  return false;
}

void TrayIcon::StartFlash() {
  if (!ClientSettings::GetInstance().EnableSysSplash() || flashing_) return;
  ui::Window* w = Window();
  if (!w) return;
  flashing_ = true;
  w->SetTimer(kFlashTimerId, static_cast<int>(intervals_.flash.count()));
}

void TrayIcon::StopFlash() {
  if (flashing_) {
    flashing_ = false;
    if (ui::Window* w = Window()) w->KillTimer(kFlashTimerId);
  }
  if (icon_.IsAdded()) icon_.SetBlank(false);
}

void TrayIcon::OnFlashTick() {
  g_flash_toggle = !g_flash_toggle;
  if (icon_.IsAdded()) icon_.SetBlank(g_flash_toggle);
}

void TrayIcon::OnTrayIconMessage(ui::WPARAM wparam, ui::LPARAM lparam) {
  if (wparam != kIconId) return;
  ui::Window* w = Window();
  switch (static_cast<ui::UINT>(lparam)) {
    case ui::WM_MOUSEMOVE:
      if (hover_.IsHovering()) return;
      // The search runs once per hover, not on every mouse move.
      hover_.FindIconRect(icon_);
      hover_.Begin();
      hover_.SetHovering(true);
      return;
    case ui::WM_LBUTTONDOWN:
      // Showing with the focus restores a minimised window and raises a hidden one.
      if (w) w->ShowWindow(true, true);
      return;
    case ui::WM_RBUTTONUP: {
      ui::UiPoint point = ui::GlobalManager::GetCursorPos();
      point.x -= 5;
      point.y -= 130;
      if (w) w->SetFocus();
      const auto& popup = GetMainWindowLink().popupTrayMenu;
      if (popup) popup(point);
      return;
    }
    default:
      return;
  }
}

void StartTrayFlash() {
  if (TrayIcon* tray = TrayIcon::GetMainTray()) tray->StartFlash();
}

void StopTrayFlash() {
  if (TrayIcon* tray = TrayIcon::GetMainTray()) tray->StopFlash();
}
