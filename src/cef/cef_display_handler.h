#pragma once
// Address and title of a browser's page.

#include "cef/cef_base.h"
#include "cef/cef_browser.h"

class CefDisplayHandler : public virtual CefBaseRefCounted {
 public:
  virtual void OnAddressChange(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                               const CefString& url) {}
  // An empty title is reported as the page's address.
  virtual void OnTitleChange(CefRefPtr<CefBrowser> browser, const CefString& title) {}
  // Page console output does not reach the UI process with this engine; never called.
  virtual bool OnConsoleMessage(CefRefPtr<CefBrowser> browser, cef_log_severity_t level,
                                const CefString& message, const CefString& source, int line) {
    return false;
  }
};
