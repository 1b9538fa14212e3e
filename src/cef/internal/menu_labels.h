#pragma once
// The engine's own context-menu items in the language the engine was started with.

#include <webkit2/webkit2.h>

#include <string>

namespace cef_internal {

// The item's label in `locale` ("zh-CN"); null when the engine's label stays (another
// language, or an item without a fixed label such as a spelling guess).
const char* LocalizedMenuLabel(WebKitContextMenuAction action, const char* locale);

// The label in `locale` of an engine item that has no stock action (its action is the
// engine's own, or an input method's), found by the engine's English wording (mnemonic
// underscores ignored); empty when none is known.
std::string LocalizedEngineLabel(const std::string& english, const char* locale);

// Whether the engine's items are shown in a language whose labels this layer supplies
// (an item without a known label is then left out rather than shown in English).
bool LocalizesMenus(const char* locale);

}  // namespace cef_internal
