/*
 * Tracks a hover over the tray icon. Begin records the pointer, posts the showing of the message
 * centre and starts the check timer. Each Check then ends the hover and hides the centre once the
 * pointer is over neither the icon's rect nor the visible centre.
 */
#include "client/form/tray_icon_hover.h"

#include "client/core/client_constants.h"
#include "client/form/msg_form.h"
#include "kit/base/thread_manager.h"
#include "kit/ui/global_manager.h"
#include "kit/ui/status_icon.h"

void TrayIconHover::Begin() {
  pointer_ = ui::GlobalManager::GetCursorPos();
  // The anchor is captured by value, so the posted show uses the position of this moment.
  nbase::ThreadManager::PostTask(kThreadUI, [anchor = pointer_] { MsgForm::Show(true, anchor, false); });
  if (ui::Window* w = ui::Window::FromId(window_)) {
    w->SetTimer(kHoverTimerId, static_cast<int>(check_interval_.count()));
  }
}

void TrayIconHover::Check() {
  if (!hovering_) return;
  pointer_ = ui::GlobalManager::GetCursorPos();
  MsgForm* centre = MsgForm::GetInstance();
  const ui::UiRect centre_rect = centre && centre->IsWindowVisible() ? centre->GetWindowRect() : ui::UiRect{};
  if (icon_rect_.Contains(pointer_) || centre_rect.Contains(pointer_)) return;
  hovering_ = false;
  if (ui::Window* w = ui::Window::FromId(window_)) w->KillTimer(kHoverTimerId);
  if (centre) centre->ShowWindow(false, false);
}

bool TrayIconHover::FindIconRect(const ui::StatusIcon& icon) {
  if (!icon.IsEmbedded()) return false;
  const ui::UiRect rect = icon.GetGeometry();
  if (rect.IsEmpty()) return false;
  icon_rect_ = rect;
  return true;
}
