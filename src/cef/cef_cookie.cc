/*
 * Implements the global cookie manager on top of WebKitGTK's cookie manager. SetCookie builds a
 * SoupCookie from the url and CefCookie, marks a cookie write begun on the engine context, and
 * passes a heap-allocated CookieWrite holding the caller's callback to the asynchronous add.
 * OnCookieAdded takes that CookieWrite back, ends the write and reports success.
 * SetSupportedSchemes changes nothing and only posts its callback to the UI thread.
 */
#include "cef/cef_cookie.h"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "cef/cef_task.h"
#include "cef/internal/cef_log.h"
#include "cef/internal/engine_context.h"
#include "platform/glib_ptr.h"
#include "cef/internal/origin.h"

namespace {

// Heap-allocated for each write so the callback outlives SetCookie until the asynchronous add
// finishes.
struct CookieWrite {
  CefRefPtr<CefSetCookieCallback> callback;
};

void OnCookieAdded(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes back ownership of the CookieWrite so it is deleted on every path out of this function.
  std::unique_ptr<CookieWrite> write(static_cast<CookieWrite*>(data));
  GError* raw_error = nullptr;
  const bool success =
      webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, &raw_error);
  GErrorPtr error(raw_error);
  if (!success) CEF_LOG_WARN("cookie not set: {}", error ? error->message : "unknown error");
  // Balances BeginCookieWrite in SetCookie, on success and on failure alike.
  if (auto* context = cef_internal::EngineContext::Get()) context->EndCookieWrite();
  if (write->callback) write->callback->OnComplete(success);
}

class CookieManagerImpl : public CefCookieManager {
 public:
  // The schemes and the flag are ignored.
  void SetSupportedSchemes(const std::vector<CefString>&, bool,
                           CefRefPtr<CefCompletionCallback> callback) override {
    if (callback) CefPostTask(TID_UI, CefCreateClosureTask([callback] { callback->OnComplete(); }));
  }

  bool SetCookie(const CefString& url, const CefCookie& cookie,
                 CefRefPtr<CefSetCookieCallback> callback) override {
    auto* context = cef_internal::EngineContext::Get();
    std::optional<cef_internal::Origin> origin = cef_internal::OriginOf(url.ToString());
    // Refused before anything starts, so no write is begun and the callback never runs.
    if (!context || !origin || cookie.name.empty()) return false;
    const std::string domain = cookie.domain.empty() ? origin->host : cookie.domain.ToString();
    const std::string path = cookie.path.empty() ? "/" : cookie.path.ToString();
    SoupCookie* soup_cookie = soup_cookie_new(cookie.name.c_str(), cookie.value.c_str(),
                                              domain.c_str(), path.c_str(), -1);
    soup_cookie_set_secure(soup_cookie, cookie.secure);
    soup_cookie_set_http_only(soup_cookie, cookie.httponly);
    if (cookie.has_expires) {
      GDateTime* expires = g_date_time_new_from_unix_utc(cookie.expires);
      soup_cookie_set_expires(soup_cookie, expires);
      g_date_time_unref(expires);
    }
    WebKitCookieManager* manager = webkit_website_data_manager_get_cookie_manager(
        webkit_web_context_get_website_data_manager(context->web_context()));
    // Page loads wait for this write (EngineContext::RunAfterCookieWrites).
    context->BeginCookieWrite();
    webkit_cookie_manager_add_cookie(manager, soup_cookie, nullptr, OnCookieAdded,
                                     new CookieWrite{callback});
    soup_cookie_free(soup_cookie);
    return true;
  }

 private:
  IMPLEMENT_REFCOUNTING(CookieManagerImpl);
};

}  // namespace

CefRefPtr<CefCookieManager> CefCookieManager::GetGlobalManager(
    CefRefPtr<CefCompletionCallback> callback) {
  if (!cef_internal::EngineContext::Get()) return nullptr;
  if (callback) CefPostTask(TID_UI, CefCreateClosureTask([callback] { callback->OnComplete(); }));
  // Each call returns a new manager object.
  return new CookieManagerImpl();
}
