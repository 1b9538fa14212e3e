#pragma once
// The browser side of the page bridge: one per browser control, holding the native
// functions that pages of its browser may call. Everything runs on the UI thread, the
// one that made the bridge (checked): a call is looked up when the engine delivers it and
// the function runs on a task of its own, so it never runs inside the engine's call; its
// answer goes back to the page.

#include <functional>
#include <map>
#include <string>
#include <utility>

#include "cef/cef_browser.h"
#include "kit/base/thread_check.h"

namespace ui_comp {

// Answers one page call, on the UI thread: error flag and result as UTF-8 JSON text.
// Only the first answer of a call reaches the page.
using ReplyCallback = std::function<void(bool has_error, const std::string& json_result)>;
// A native function: the call's parameters (UTF-8 JSON text) and its answer.
using CppFunction = std::function<void(const std::string& params, ReplyCallback callback)>;

class CefJSBridge {
 public:
  // The answer of a call whose name no function is registered under.
  static constexpr const char* kFunctionDoesNotExist = "{\"message\":\"Function does not exist.\"}";

  CefJSBridge() = default;
  CefJSBridge(const CefJSBridge&) = delete;
  CefJSBridge& operator=(const CefJSBridge&) = delete;

  // Under the browser's identifier, or for every browser when `browser` is null. False
  // when the name is taken for that target (the first one stays).
  bool RegisterCppFunction(const CefString& function_name, CppFunction function,
                           CefRefPtr<CefBrowser> browser);
  // True: a function was found and its call posted to the UI thread's task queue.
  // False: the error answer has been sent.
  bool RunCppFunction(const CefString& function_name, const CefString& params, int js_callback_id,
                      CefRefPtr<CefBrowser> browser);

 private:
  // (name, browser identifier; -1 = every browser)
  using Key = std::pair<CefString, int64_t>;
  nbase::ThreadChecker thread_checker_;
  std::map<Key, CppFunction> browser_registered_function_;
};

}  // namespace ui_comp
