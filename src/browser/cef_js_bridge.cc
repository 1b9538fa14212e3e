#include "browser/cef_js_bridge.h"

#include <atomic>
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
  const Key key(function_name, browser ? browser->GetIdentifier() : -1);
  std::lock_guard<std::mutex> lock(mutex_);
  return browser_registered_function_.emplace(key, std::move(function)).second;
}

bool CefJSBridge::RunCppFunction(const CefString& function_name, const CefString& params,
                                 int js_callback_id, CefRefPtr<CefBrowser> browser) {
  CppFunction function;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = browser_registered_function_.find(Key(function_name, browser ? browser->GetIdentifier() : -1));
    if (it == browser_registered_function_.end()) {
      it = browser_registered_function_.find(Key(function_name, -1));
    }
    if (it != browser_registered_function_.end()) function = it->second;
  }
  if (!function) {
    SendAnswer(browser, js_callback_id, true, kFunctionDoesNotExist);
    return false;
  }
  const std::string parameters = params.ToString();
  nbase::ThreadManager::PostTask(kThreadUI, [function, parameters, js_callback_id, browser] {
    // A page waits for one answer; a function that answers again is not heard twice.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    function(parameters, [browser, js_callback_id, answered](bool has_error, const std::string& result) {
      if (answered->exchange(true)) return;
      SendAnswer(browser, js_callback_id, has_error, result);
    });
  });
  return true;
}

}  // namespace ui_comp
