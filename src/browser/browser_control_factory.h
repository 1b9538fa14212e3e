#pragma once
// The browser control a window's skin gets for its "CefControl" elements: the windowless
// one while the engine renders off screen, the windowed one otherwise.

#include <memory>

#include "browser/cef_control_base.h"

namespace ui_comp {

std::unique_ptr<CefControlBase> CreateBrowserControl();

}  // namespace ui_comp
