#pragma once
// The page a browser shows in place of one whose web process has ended: what happened and
// that a reload brings the page back. It runs no script and loads nothing.

#include <webkit2/webkit2.h>

#include <string>

namespace cef_internal {

// Its title, also the title the browser reports.
inline constexpr const char* kProcessGoneTitle = "页面已停止运行";

std::string ProcessGonePage(WebKitWebProcessTerminationReason reason);

}  // namespace cef_internal
