#pragma once
// Navigation decisions and the web process's end.

#include <cstdint>

#include "cef/cef_base.h"
#include "cef/cef_browser.h"

class CefRequest : public virtual CefBaseRefCounted {
 public:
  virtual bool IsReadOnly() = 0;
  virtual CefString GetURL() = 0;
  virtual CefString GetMethod() = 0;
};

class CefRequestCallback : public virtual CefBaseRefCounted {
 public:
  virtual void Continue(bool allow) = 0;
  virtual void Cancel() = 0;
};

class CefRequestHandler : public virtual CefBaseRefCounted {
 public:
  typedef cef_termination_status_t TerminationStatus;

  // True cancels the navigation.
  virtual bool OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                              CefRefPtr<CefRequest> request, bool user_gesture, bool is_redirect) {
    return false;
  }
  // This engine grants storage itself and never asks; kept for handlers that answer it.
  virtual bool OnQuotaRequest(CefRefPtr<CefBrowser> browser, const CefString& origin_url,
                              int64_t new_size, CefRefPtr<CefRequestCallback> callback) {
    return false;
  }
  // The web process ended; the browser then shows a page that says so, and a reload
  // brings the page back in a new process.
  virtual void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser, TerminationStatus status) {}
  // The web process of the browser stopped answering (a page that never returns to its
  // event loop); a reload now ends that process first. Responsive again: it answers once
  // more, or it has ended.
  virtual void OnRenderProcessUnresponsive(CefRefPtr<CefBrowser> browser) {}
  virtual void OnRenderProcessResponsive(CefRefPtr<CefBrowser> browser) {}
};
