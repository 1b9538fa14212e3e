#pragma once
// The running engine: the WebKit web context all browsers share, the view settings
// template, the open browsers, and cookie writes still in flight.

#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cef/cef_app.h"
#include "cef/cef_base.h"
#include "cef/internal/extra_trust_anchor.h"
#include "platform/glib_ptr.h"

namespace cef_internal {

class BrowserImpl;

class EngineContext {
 public:
  // Null when the engine is not running.
  static EngineContext* Get();
  static bool Start(const CefSettings& settings, CefRefPtr<CefCommandLine> command_line);
  static void Stop();

  ~EngineContext();

  WebKitWebContext* web_context() const { return web_context_.get(); }
  // New settings for one view: user agent and acceleration as configured.
  WebKitSettings* NewViewSettings() const;

  // The language of the engine's own texts ("zh-CN"), as the program started it.
  const std::string& locale() const { return locale_; }

  int NextBrowserId() { return ++last_browser_id_; }
  void AddBrowser(CefRefPtr<BrowserImpl> browser);
  void RemoveBrowser(int id);
  BrowserImpl* FindByView(WebKitWebView* view) const;
  // The view of an open browser (developer tools aside) whose web process a new view
  // joins, or null when none is open.
  WebKitWebView* ViewToShareProcessWith() const;

  // After a page load failed on its certificate: true when the configured extra CA
  // vouches for `certificate` as `host`'s, which is then accepted for that host.
  // `why_not` gets the extra CA's reason when it does not vouch.
  bool AcceptIfTrusted(GTlsCertificate* certificate, const std::string& host, std::string* why_not);
  // The extra CA's file, empty without one.
  std::string ExtraTrustFile() const;

  // Page loads wait while cookies are being written.
  void BeginCookieWrite() { ++cookie_writes_; }
  void EndCookieWrite();
  void RunAfterCookieWrites(std::function<void()> work);

 private:
  EngineContext() = default;

  GObjectPtr<WebKitWebsiteDataManager> data_manager_;
  GObjectPtr<WebKitWebContext> web_context_;
  std::unique_ptr<ExtraTrustAnchor> extra_trust_;
  std::string user_agent_;
  std::string locale_;
  bool hardware_acceleration_off_ = false;
  int last_browser_id_ = 0;
  std::map<int, CefRefPtr<BrowserImpl>> browsers_;
  int cookie_writes_ = 0;
  std::deque<std::function<void()>> waiting_for_cookies_;
};

// "<folder of the executable>/cef/", where the web-process extension lives.
std::string DefaultExtensionsFolder();

}  // namespace cef_internal
