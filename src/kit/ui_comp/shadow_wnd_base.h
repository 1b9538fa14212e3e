// A skinned window with a soft shadow around its content: the GTK view leaves
// GetShadowSize() pixels on each side of the root and draws the shadow there; the
// window's rectangle includes the shadow, its content rectangle does not.
#pragma once

#include "kit/ui/window_impl_base.h"

namespace ui_comp {

class ShadowWndBase : public ui::WindowImplBase {
 public:
  // Scaled pixels on each side.
  int GetShadowSize() const;
  // The window rectangle without the shadow (screen coordinates).
  ui::UiRect GetRectWithoutShadow() const;

 protected:
  bool OnCreate() override;
};

}  // namespace ui_comp
