#pragma once
// The browser side of the page bridge: one per browser control, holding the native
// functions that pages of its browser may call. A call is looked up on the engine's UI
// thread and the function runs on the kit UI thread; its answer goes back to the page.

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "cef/cef_browser.h"

namespace ui_comp {

// Answers one page call: error flag and result as UTF-8 JSON text. Only the first
// answer of a call reaches the page.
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

  // Kit UI thread. Under the browser's identifier, or for every browser when `browser`
  // is null. False when the name is taken for that target (the first one stays).
  bool RegisterCppFunction(const CefString& function_name, CppFunction function,
                           CefRefPtr<CefBrowser> browser);
  // Engine UI thread. True: a function was found and its call posted to the kit UI
  // thread. False: the error answer has been sent.
  bool RunCppFunction(const CefString& function_name, const CefString& params, int js_callback_id,
                      CefRefPtr<CefBrowser> browser);

 private:
  // (name, browser identifier; -1 = every browser)
  using Key = std::pair<CefString, int64_t>;
  std::mutex mutex_;
  std::map<Key, CppFunction> browser_registered_function_;
};

}  // namespace ui_comp
