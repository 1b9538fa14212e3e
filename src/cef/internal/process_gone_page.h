#pragma once
// The page a browser shows in place of one whose web process has ended: what happened and
// that a reload brings the page back. It runs no script and loads nothing.

#include <webkit2/webkit2.h>

#include <string>

namespace cef_internal {

// Its title, also the title the browser reports.
inline constexpr const char* kProcessGoneTitle = "页面已停止运行";

// Why the process ended, as the page tells it.
enum class ProcessGoneReason {
  kCrashed,
  kOverMemoryLimit,
  kEnded,
  // The engine ended it: its page navigated within itself far too often (navigation_flood.h).
  kNavigatedTooOften,
};

ProcessGoneReason ProcessGoneReasonOf(WebKitWebProcessTerminationReason reason);
// The sentence that says why.
const char* ProcessGoneWhy(ProcessGoneReason reason);
std::string ProcessGonePage(ProcessGoneReason reason);

}  // namespace cef_internal
