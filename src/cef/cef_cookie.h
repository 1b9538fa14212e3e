#pragma once
// The engine's cookie store. Cookies live in memory until the engine shuts down.
// A page load requested while cookies are still being set waits until they are
// set, so a page is never sent before the cookies it needs.

#include <cstdint>
#include <vector>

#include "cef/cef_base.h"
#include "cef/cef_string.h"

struct CefCookie {
  CefString name;
  CefString value;
  // Without a leading dot the cookie is for exactly this host.
  CefString domain;
  CefString path;
  bool secure = false;
  bool httponly = false;
  bool has_expires = false;
  int64_t expires = 0;  // seconds since the Unix epoch, when has_expires
};

class CefCompletionCallback : public virtual CefBaseRefCounted {
 public:
  virtual void OnComplete() = 0;
};

class CefSetCookieCallback : public virtual CefBaseRefCounted {
 public:
  virtual void OnComplete(bool success) = 0;
};

class CefCookieManager : public virtual CefBaseRefCounted {
 public:
  // Null when the engine is not running. The callback, when given, runs on the
  // engine's UI thread once the manager can be used (always at once here: posted).
  static CefRefPtr<CefCookieManager> GetGlobalManager(CefRefPtr<CefCompletionCallback> callback);

  // http and https always carry cookies; other schemes cannot be added.
  virtual void SetSupportedSchemes(const std::vector<CefString>& schemes, bool include_defaults,
                                   CefRefPtr<CefCompletionCallback> callback) = 0;
  // Sets the cookie for the url's host (or the cookie's own domain). False at once
  // when the url or cookie is unusable; else the callback hears the result later.
  virtual bool SetCookie(const CefString& url, const CefCookie& cookie,
                         CefRefPtr<CefSetCookieCallback> callback) = 0;
};
