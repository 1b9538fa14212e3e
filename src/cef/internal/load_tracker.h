#pragma once
// What the main frame of one browser is loading, and what of it the handler has heard.
// Fed by the view's load signals and the program's own loads; it only keeps the state and
// says what to report: the callers make the handler calls (the handler may start a load
// again from inside one, so each transition is complete before the caller reports).
// Made and used on the engine's UI thread only, like the browser that holds it (checked).

#include <string>

#include "cef/internal/thread_check.h"

namespace cef_internal {

class LoadTracker {
 public:
  // The address of the page the main frame shows now (set when a load commits).
  const std::string& committed_url() const { return committed_url_; }
  // A load was asked for or has started and has not committed, failed or finished yet.
  bool loading() const;
  // Where that load goes as far as known; empty when not known (or not loading).
  const std::string& loading_url() const;

  // Another load replaces the one that has started and not committed yet, whoever
  // started it: WebKit drops that one without a word. Returns its address for the
  // handler to hear of it as aborted, or an empty text when there is nothing to report.
  std::string ReplaceUncommitted();
  // The view reported a start while one load had started already: like
  // ReplaceUncommitted, else nothing to report.
  std::string ReplacedByStart();
  // The program loads `url` (after ReplaceUncommitted).
  void Requested(const std::string& url);

  // The view reported the start of a load; `current_url` is the view's address now (it
  // may not know the address of a load it was just given yet). Returns true when this is
  // the load that replaces one refused for its certificate: the loading state goes on.
  bool Started(const std::string& current_url);
  void Redirected(const std::string& current_url);
  void Committed(const std::string& url);

  struct Finish {
    bool retry = false;     // the refused or cancelled load has ended: load `retry_url` once more
    std::string retry_url;
    bool failed = false;    // the load had its error reported: it does not also end normally
  };
  Finish Finished();
  // The load failed; `uri` is what WebKit names (may be null). Returns false when this is
  // the abort of a replaced load, which the handler heard of already.
  bool Failed(const char* uri, bool aborted);

  // A certificate was accepted for `url` (the extra CA vouches for it): the refused
  // load ends quietly and the address is loaded once more, once only.
  void CertificateAccepted(const std::string& url);
  // True when the certificate for `url` was accepted before and is refused again.
  bool CertificateAcceptedBefore(const std::string& url) const {
    return retry_.certificate && retry_.url == url;
  }
  // The load once more of `url` starts now; false when another load took its place.
  bool BeginRetry(const std::string& url);

  // The program stopped the load: a cancel that follows is its own.
  void Stopped();
  // WebKit reports the load of `uri` cancelled. True when it cancelled the view's first load
  // by itself (nothing replaced or stopped it, no page was ever shown; seen on busy
  // machines): that load ends quietly and `uri` is loaded once more, as after an accepted
  // certificate, once in the view's life. Called before Failed, which it then stands for.
  bool RetryFirstLoadCancelledByEngine(const char* uri);

  // The main frame's address changed to `url`; true when the handler has not heard of it.
  bool AddressChanged(const std::string& url);

 private:
  // Nothing is loading any more: a started load committed or failed or finished.
  void Settle();

  ThreadChecker thread_checker_;
  std::string committed_url_;
  std::string last_reported_address_;
  // The address of a load that has started and not yet committed or failed.
  std::string provisional_url_;
  // The address whose abort was reported already (WebKit's own report of it is dropped).
  std::string reported_abort_;
  // The view reported the start of a load that has not committed or failed yet.
  bool load_started_ = false;
  bool load_failed_ = false;
  bool stopped_ = false;             // since the last start
  bool first_load_retried_ = false;
  // The address loaded once more: after an accepted certificate or an engine's own cancel.
  struct Retry {
    std::string url;               // until the new load commits or fails
    bool awaiting_finish = false;  // the refused or cancelled load has not finished yet
    bool restarting = false;       // the next reported start is the new load's
    bool certificate = false;      // the retry follows an accepted certificate
  } retry_;
};

}  // namespace cef_internal
