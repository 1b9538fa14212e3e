/*
 * Builds a window's content from a skin file and gives it the kit's standard behaviour. OnCreate
 * loads the skin, sizes the window from it, then calls InitWindow. HandleMessage lets OnClose
 * intercept WM_CLOSE, and OnControlEvent turns clicks on the caption buttons into window actions.
 */
#include "kit/ui/window_impl_base.h"

#include "kit/base/string_util.h"

namespace ui {

bool WindowImplBase::OnCreate() {
  std::string folder = nbase::UTF16ToUTF8(GetSkinFolder());
  // Joins folder and file with exactly one slash: "menu" becomes "menu/", while an empty folder
  // stays empty so the file name is used alone.
  if (!folder.empty() && folder.back() != '/') folder.push_back('/');
  SkinBuilder builder([this](const std::wstring& tag) { return CreateControl(tag); });
  std::unique_ptr<Box> root = builder.Build(folder + nbase::UTF16ToUTF8(GetSkinFile()), &skin_info_);
  if (!root) return false;
  AttachRoot(std::move(root));
  const UiRect& now = GetWindowRect();
  // Keeps the top-left corner and takes width and height from the skin, before InitWindow runs.
  SetWindowPos(UiRect{now.left, now.top, now.left + skin_info_.size.cx, now.top + skin_info_.size.cy});
  InitWindow();
  return true;
}

LRESULT WindowImplBase::HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_CLOSE) {
    bool handled = false;
    const LRESULT result = OnClose(msg, wparam, lparam, handled);
    // Only a handled WM_CLOSE stops here; otherwise the base handler closes the window.
    if (handled) return result;
  }
  return Window::HandleMessage(msg, wparam, lparam);
}

void WindowImplBase::OnControlEvent(const EventArgs& args) {
  if (args.Type != kEventClick || !args.pSender) return;
  const std::wstring& name = args.pSender->GetName();
  if (name == L"closebtn") {
    Close(IDOK);
  } else if (name == L"minbtn") {
    Minimize();
  } else if (name == L"maxbtn") {
    Maximize(true);
  } else if (name == L"restorebtn") {
    Maximize(false);
  }
}

}  // namespace ui
