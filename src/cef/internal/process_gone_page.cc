/*
 * Builds the page shown after a web process ends. ProcessGoneReasonOf turns WebKit's termination
 * reason into the layer's own reason, and ProcessGoneWhy gives that reason's sentence.
 * ProcessGonePage puts the title and sentence into a fixed HTML page with a reload hint.
 */
#include "cef/internal/process_gone_page.h"

namespace cef_internal {

ProcessGoneReason ProcessGoneReasonOf(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return ProcessGoneReason::kOverMemoryLimit;
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return ProcessGoneReason::kEnded;
    case WEBKIT_WEB_PROCESS_CRASHED:
    // A crash, and any reason not listed, are shown as a crash.
    default:
      return ProcessGoneReason::kCrashed;
  }
}

const char* ProcessGoneWhy(ProcessGoneReason reason) {
  switch (reason) {
    case ProcessGoneReason::kOverMemoryLimit:
      return "显示此页面的进程占用的内存超过了上限，已被结束。";
    case ProcessGoneReason::kEnded:
      return "显示此页面的进程已被结束。";
    // ProcessGoneReasonOf never yields this reason; only code that ends the process itself for
    // this cause can pass it.
    case ProcessGoneReason::kNavigatedTooOften:
      return "此页面在页内跳转过于频繁，已被结束，以免程序失去响应。";
    case ProcessGoneReason::kCrashed:
    default:
      return "显示此页面的进程意外退出了。";
  }
}

std::string ProcessGonePage(ProcessGoneReason reason) {
  // The policy blocks everything but inline styles, so the page runs no script and fetches
  // nothing. Only string constants are inserted, so no markup is built from input.
  return std::string(
             "<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
             "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">"
             "<title>") +
         kProcessGoneTitle +
         "</title><style>"
         "body{margin:0;font-family:\"WenQuanYi Micro Hei\",sans-serif;background:#F5F7FA;color:#333}"
         ".card{margin:120px auto 0;width:460px;padding:40px;background:#fff;border-radius:8px;"
         "box-shadow:0 2px 12px rgba(0,0,0,.06);text-align:center}"
         "h1{font-size:22px;margin:0 0 16px}p{font-size:14px;color:#666;margin:6px 0}"
         "</style></head><body><div class=\"card\"><h1>" +
         kProcessGoneTitle + "</h1><p>" + ProcessGoneWhy(reason) +
         "</p><p>点击刷新（⟳）重新加载此页面。</p></div></body></html>";
}

}  // namespace cef_internal
