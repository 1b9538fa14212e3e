/*
 * Picks the control by the engine's rendering mode, asked anew at each call; the caller alone owns
 * the new control.
 */
#include "browser/browser_control_factory.h"

#include "browser/cef_control.h"
#include "browser/cef_manager.h"
#include "browser/cef_native_control.h"

namespace ui_comp {

std::unique_ptr<CefControlBase> CreateBrowserControl() {
  if (CefManager::GetInstance()->IsOffscreenRendering()) return std::make_unique<CefControl>();
  return std::make_unique<CefNativeControl>();
}

}  // namespace ui_comp
