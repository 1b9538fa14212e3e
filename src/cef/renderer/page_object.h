#pragma once
// The page object `CefWebInstance` with its members `call` and `register`, put into
// every frame's script context. Its native hooks are reachable only through them.

#include <jsc/jsc.h>

#include "cef/renderer/render_bridge.h"

namespace cef_renderer {

void InstallPageObject(RenderBridge* bridge, JSCContext* context, const CallerFrame& caller);

}  // namespace cef_renderer
