#include "browser/kit_host_widget.h"

#include "kit/ui/window.h"

namespace ui_comp {

CefWindowHandle FindKitHostWidget(ui::Window* window) {
  if (!window || !window->view()) return nullptr;
  return static_cast<CefWindowHandle>(window->view()->GetNativeContainer());
}

}  // namespace ui_comp
