#pragma once
// The running engine: the WebKit web context all browsers share, the view settings
// template, the open browsers, which of them share a web process, and what page loads
// wait for (cookie writes in flight, the web application's certificate).
//
// Web processes: WebKit runs a view in the process of the view it is created related to,
// and with process swaps on cross-site navigation moves a view whose main frame goes to
// another site into a process of that site's. A view is therefore created related to one
// that shows the web application: pages of the web application share that process (a new
// tab starts at once), a page of another site is swapped into a process of its own before
// it loads. Each web process has the configured memory limit, and so has WebKit's network
// process, which keeps the bytes of the pages' Blobs.

#include <webkit2/webkit2.h>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cef/cef_app.h"
#include "cef/cef_base.h"
#include "cef/internal/certificate_probe.h"
#include "cef/internal/extra_trust_anchor.h"
#include "cef/internal/origin.h"
#include "cef/internal/web_process_memory.h"
#include "cef/internal/web_processes.h"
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
  // The view a new view is created related to: one that shows a page of the web
  // application from a web process that answers; null when none does (the new view then
  // gets a process of its own with its first page).
  WebKitWebView* ViewToShareProcessWith() const;
  // The engine's web processes and which view shows which (web_processes.h).
  WebProcesses& processes() { return *processes_; }
  // `browser`'s page told that it runs in the web process `process`, started at
  // `started_ticks`: from now on the browser shows that process, and with a memory limit its
  // memory is watched. Its id; 0 when it is not found among this program's.
  pid_t ProcessNamed(BrowserImpl& browser, const std::string& process, uint64_t started_ticks);
  // `browser` shows no known process's page any more.
  void ShowsNoProcess(BrowserImpl& browser);
  // True when no other open browser may be shown by `browser`'s web process: the last
  // view of a process ends it when it closes.
  bool IsOnlyViewOfItsProcess(const BrowserImpl& browser) const;
  // True when an open browser shows a page of the web process `pid` (as the process told).
  bool ShowsPagesOf(pid_t pid) const;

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
  // A page load of `url` in browser `browser_id`: once no cookie write is pending and, for
  // an address of the web application, once its certificate is known to be trusted or not
  // (asked for first when it is not known yet). The loads of one browser run in the order
  // they were asked for; another browser's do not wait for them.
  void RunWhenPageMayLoad(int browser_id, const std::string& url, std::function<void()> load);

 private:
  EngineContext() = default;

  // Asks the server of the web application's present origin for its certificate, unless
  // it was asked before: once per origin, whatever the answer (a server that did not
  // answer has its pages meet the certificate themselves). True while the answer is
  // awaited.
  bool AskWebAppCertificate();
  void OnWebAppCertificate(const Origin& origin, const CertificateProbe::Answer& answer);
  // Runs the waiting loads that no longer wait: their answer is in, and no earlier load of
  // their browser still waits.
  void RunLoadsNoLongerWaiting();
  // Ends the web process named `process` for its memory (`why` goes to the log): through
  // the open views that show its pages, which say so, or by itself when none does.
  void EndProcessForMemory(const std::string& process, const char* why);

  GObjectPtr<WebKitWebsiteDataManager> data_manager_;
  GObjectPtr<WebKitWebContext> web_context_;
  std::shared_ptr<const ExtraTrustAnchor> extra_trust_;
  // The web application's certificate, asked for once per origin. The web application's
  // address may change while its former origin is still being asked: each origin has its
  // own probe, and a load waits only for the answer about its own origin.
  std::chrono::milliseconds certificate_timeout_{0};
  struct OriginProbe {
    Origin origin;
    std::unique_ptr<CertificateProbe> probe;
  };
  std::vector<OriginProbe> certificate_probes_;  // under way
  std::vector<Origin> certificate_asked_;        // answered or being asked
  struct WaitingLoad {
    int browser_id = 0;
    std::optional<Origin> awaits;  // the origin whose answer it waits for; none: only its turn
    std::function<void()> load;
  };
  std::deque<WaitingLoad> waiting_for_certificate_;
  std::unique_ptr<WebProcesses> processes_;
  std::unique_ptr<WebProcessMemoryWatch> memory_watch_;  // with a memory limit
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
