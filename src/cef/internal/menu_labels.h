#pragma once
// The engine's own context-menu items in the language the engine was started with.

#include <webkit2/webkit2.h>

namespace cef_internal {

// The item's label in `locale` ("zh-CN"); null when the engine's label stays (another
// language, or an item without a fixed label such as a spelling guess).
const char* LocalizedMenuLabel(WebKitContextMenuAction action, const char* locale);

}  // namespace cef_internal
