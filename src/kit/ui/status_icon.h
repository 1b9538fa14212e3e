// A tray icon (notification-area icon) that belongs to a window. The user's mouse on the
// icon reaches the owner as a posted window message: `callback_message` with wParam the
// icon id and lParam the mouse message (WM_MOUSEMOVE while the pointer rests on it,
// WM_LBUTTONDOWN for a left click, WM_RBUTTONUP for a right click). On a desktop without
// a tray host the icon is added but not shown; nothing else changes. UI thread only.
#pragma once

#include <memory>
#include <string>

#include "kit/base/callback.h"
#include "kit/ui/ui_types.h"
#include "kit/ui/window.h"
#include "kit/ui/window_view.h"

namespace ui {

class StatusIcon : public nbase::SupportWeakCallback {
 public:
  StatusIcon();
  ~StatusIcon() override;
  StatusIcon(const StatusIcon&) = delete;
  StatusIcon& operator=(const StatusIcon&) = delete;

  // Adds the icon for `owner`; `image` may be empty (an icon without picture). False when
  // it is added already or there is no owner.
  bool Add(const Window& owner, UINT callback_message, UINT icon_id, const std::string& image,
           const std::wstring& tooltip);
  // Takes the icon out of the tray; false when it was not added.
  bool Delete();
  bool IsAdded() const { return view_ != nullptr; }

  // A new picture; false when it cannot be read (the old one stays).
  bool SetImage(const std::string& image);
  // Blanks the picture while keeping the icon's place (flashing), or shows it again.
  void SetBlank(bool blank);
  bool IsBlank() const { return blank_; }
  void SetTooltip(const std::wstring& text);
  const std::wstring& GetTooltip() const { return tooltip_; }
  UINT GetIconId() const { return icon_id_; }

  // Whether a tray host shows the icon, and where (empty when it does not).
  bool IsEmbedded() const;
  UiRect GetGeometry() const;

  // The user's mouse on the icon (views, drivers and tests): posts the callback message.
  void OnMouse(UINT mouse_message);

 private:
  std::unique_ptr<StatusIconView> view_;
  Window::Id owner_ = 0;
  UINT callback_message_ = 0;
  UINT icon_id_ = 0;
  bool blank_ = false;
  std::wstring tooltip_;
};

}  // namespace ui
