#include "kit/ui_comp/shadow_wnd_base.h"

#include "kit/ui/control.h"

namespace ui_comp {

int ShadowWndBase::GetShadowSize() const { return ui::ScaleLength(8); }

ui::UiRect ShadowWndBase::GetRectWithoutShadow() const {
  const ui::UiRect& r = GetWindowRect();
  const int s = GetShadowSize();
  return ui::UiRect{r.left + s, r.top + s, r.right - s, r.bottom - s};
}

bool ShadowWndBase::OnCreate() {
  if (!WindowImplBase::OnCreate()) return false;
  // The skin's root moves inward; the frame around it is the shadow's.
  const int s = GetShadowSize();
  auto frame = std::make_unique<ui::Box>();
  frame->SetPadding(ui::UiRect{s, s, s, s}, false);
  frame->SetAttribute(L"name", L"shadow_frame");
  // Detach the skin root and put it into the frame.
  std::unique_ptr<ui::Box> root = TakeRoot();
  frame->Add(std::move(root));
  AttachRoot(std::move(frame));
  const ui::UiRect& r = GetWindowRect();
  SetWindowPos(ui::UiRect{r.left, r.top, r.right + 2 * s, r.bottom + 2 * s});
  return true;
}

}  // namespace ui_comp
