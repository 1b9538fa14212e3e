/*
 * Stores native functions in a map keyed by name and browser identifier, and serves page calls.
 * RunCppFunction tries the browser's own entry, then the global one under -1, and posts the found
 * function to the UI thread. Its reply callback lets at most one answer through SendAnswer. A miss
 * answers at once with kFunctionDoesNotExist.
 */
#include "browser/cef_js_bridge.h"

#include <memory>

#include "browser/browser_threads.h"
#include "cef/protocol/process_messages.h"
#include "kit/base/thread_manager.h"

namespace ui_comp {
namespace {

void SendAnswer(CefRefPtr<CefBrowser> browser, int js_callback_id, bool has_error,
                const std::string& json_result) {
  CefRefPtr<CefFrame> frame = browser ? browser->GetMainFrame() : nullptr;
  if (!frame) return;  // the page is gone: nobody waits for the answer
  frame->SendToPage(cef_protocol::ExecuteJsCallback{js_callback_id, has_error, json_result});
}

}  // namespace

bool CefJSBridge::RegisterCppFunction(const CefString& function_name, CppFunction function,
                                      CefRefPtr<CefBrowser> browser) {
  NBASE_CHECK_THREAD(thread_checker_);
  // emplace keeps the first entry on a duplicate key and returns false.
  const Key key(function_name, browser ? browser->GetIdentifier() : -1);
  return browser_registered_function_.emplace(key, std::move(function)).second;
}

bool CefJSBridge::RunCppFunction(const CefString& function_name, const CefString& params,
                                 int js_callback_id, CefRefPtr<CefBrowser> browser) {
  NBASE_CHECK_THREAD(thread_checker_);
  auto it = browser_registered_function_.find(Key(function_name, browser ? browser->GetIdentifier() : -1));
  // A call from browser 3 tries (name, 3) first and then (name, -1), so a per-browser function
  // wins over a global one of the same name.
  if (it == browser_registered_function_.end()) it = browser_registered_function_.find(Key(function_name, -1));
  if (it == browser_registered_function_.end()) {
    SendAnswer(browser, js_callback_id, true, kFunctionDoesNotExist);
    return false;
  }
  const std::string parameters = params.ToString();
  // The function is captured by value, so a later change to the map does not affect an already
  // posted call.
  nbase::ThreadManager::PostTask(kThreadUI, [function = it->second, parameters, js_callback_id, browser,
                                             checker = thread_checker_] {
    // A page waits for one answer; a function that answers again is not heard twice.
    auto answered = std::make_shared<bool>(false);
    function(parameters, [browser, js_callback_id, answered, checker](bool has_error, const std::string& result) {
      NBASE_CHECK_THREAD(checker);
      if (*answered) return;
      *answered = true;
      SendAnswer(browser, js_callback_id, has_error, result);
    });
  });
  return true;
}

}  // namespace ui_comp
