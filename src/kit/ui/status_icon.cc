/*
 * Manages a tray icon through a StatusIconView made by the backend. Add creates and shows the view
 * and records the owner, the callback message and the icon id. The setters store their value and
 * forward it to the view when there is one. OnMouse turns mouse input on the icon into a posted
 * message to the owner. Delete, which the destructor also calls, hides and drops the view.
 */
#include "kit/ui/status_icon.h"

#include "kit/base/kit_log.h"
#include "kit/ui/global_manager.h"

namespace ui {

StatusIcon::StatusIcon() = default;

StatusIcon::~StatusIcon() { Delete(); }

bool StatusIcon::Add(const Window& owner, UINT callback_message, UINT icon_id, const std::string& image,
                     const std::wstring& tooltip) {
  // A second Add without a Delete first fails and keeps the current icon.
  if (view_) return false;
  auto view = GlobalManager::GetBackend().CreateStatusIconView(*this);
  if (!view || !view->Create()) {
    KIT_LOG_ERROR("kit: the tray icon cannot be created");
    return false;
  }
  // State is recorded only after the view has been created, so a failed Add leaves the object as
  // it was.
  owner_ = owner.GetId();
  callback_message_ = callback_message;
  icon_id_ = icon_id;
  tooltip_ = tooltip;
  // Add always starts unblanked, whatever SetBlank was called with before.
  blank_ = false;
  view_ = std::move(view);
  if (!image.empty()) view_->SetImage(image);
  view_->SetTooltip(tooltip_);
  view_->SetVisible(true);
  return true;
}

bool StatusIcon::Delete() {
  if (!view_) return false;
  view_->SetVisible(false);
  view_.reset();
  // With the owner cleared, OnMouse posts nothing until the next Add.
  owner_ = 0;
  return true;
}

bool StatusIcon::SetImage(const std::string& image) { return view_ && view_->SetImage(image); }

void StatusIcon::SetBlank(bool blank) {
  blank_ = blank;
  if (view_) view_->SetBlank(blank);
}

void StatusIcon::SetTooltip(const std::wstring& text) {
  tooltip_ = text;
  if (view_) view_->SetTooltip(text);
}

bool StatusIcon::IsEmbedded() const { return view_ && view_->IsEmbedded(); }

UiRect StatusIcon::GetGeometry() const { return view_ ? view_->GetGeometry() : UiRect{}; }

void StatusIcon::OnMouse(UINT mouse_message) {
  // Posted rather than sent, so the owner handles it in a later task. Nothing is sent once the
  // owner window is gone, because PostMessage checks the id.
  if (view_ && owner_) Window::PostMessage(owner_, callback_message_, icon_id_, static_cast<LPARAM>(mouse_message));
}

}  // namespace ui
