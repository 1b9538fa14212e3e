/*
 * Tracks one main frame's load as a few strings and flags, which each view signal or program call
 * moves on, and answers what the caller should report. Settle clears the started load. retry_
 * carries a planned reload from CertificateAccepted or RetryFirstLoadCancelledByEngine through
 * Finished, BeginRetry and Started until the new load commits or fails.
 */
#include "cef/internal/load_tracker.h"

namespace cef_internal {

bool LoadTracker::loading() const {
  CEF_CHECK_THREAD(thread_checker_);
  // A requested load counts as loading before the view reports it, because Requested sets only the
  // address.
  return load_started_ || !provisional_url_.empty();
}

const std::string& LoadTracker::loading_url() const {
  CEF_CHECK_THREAD(thread_checker_);
  return provisional_url_;
}

std::string LoadTracker::ReplaceUncommitted() {
  CEF_CHECK_THREAD(thread_checker_);
  load_started_ = false;
  if (provisional_url_.empty()) return std::string();
  std::string replaced = std::move(provisional_url_);
  // A moved-from string has no guaranteed contents, so it is emptied explicitly.
  provisional_url_.clear();
  // WebKit may still report the replaced load's cancellation: it was reported here.
  reported_abort_ = replaced;
  return replaced;
}

std::string LoadTracker::ReplacedByStart() {
  CEF_CHECK_THREAD(thread_checker_);
  return load_started_ ? ReplaceUncommitted() : std::string();
}

void LoadTracker::Requested(const std::string& url) {
  CEF_CHECK_THREAD(thread_checker_);
  provisional_url_ = url;
}

bool LoadTracker::Started(const std::string& current_url) {
  CEF_CHECK_THREAD(thread_checker_);
  load_started_ = true;
  if (!current_url.empty()) provisional_url_ = current_url;
  load_failed_ = false;
  stopped_ = false;
  // The first start after BeginRetry consumes restarting, so only that one start returns true.
  if (!retry_.restarting) return false;
  retry_.restarting = false;
  return true;
}

void LoadTracker::Redirected(const std::string& current_url) {
  CEF_CHECK_THREAD(thread_checker_);
  if (!current_url.empty()) provisional_url_ = current_url;
}

void LoadTracker::Committed(const std::string& url) {
  CEF_CHECK_THREAD(thread_checker_);
  retry_ = Retry();
  Settle();
  committed_url_ = url;
  reported_abort_.clear();
}

LoadTracker::Finish LoadTracker::Finished() {
  CEF_CHECK_THREAD(thread_checker_);
  Settle();
  Finish finish;
  if (retry_.awaiting_finish) {
    retry_.awaiting_finish = false;
    finish.retry = true;
    finish.retry_url = retry_.url;
  }
  finish.failed = load_failed_;
  return finish;
}

bool LoadTracker::Failed(const char* uri, bool aborted) {
  CEF_CHECK_THREAD(thread_checker_);
  retry_ = Retry();
  load_failed_ = true;
  Settle();
  // E.g. after ReplaceUncommitted returned "a", a later Failed("a", true) returns false and a
  // second one returns true, since the mark is cleared either way.
  const bool reported = aborted && uri && reported_abort_ == uri;
  reported_abort_.clear();
  return !reported;
}

void LoadTracker::CertificateAccepted(const std::string& url) {
  CEF_CHECK_THREAD(thread_checker_);
  // The fields are url, awaiting_finish, restarting and certificate: the refused load must still
  // finish before Finished asks for the retry.
  retry_ = Retry{url, true, false, true};
}

void LoadTracker::Stopped() {
  CEF_CHECK_THREAD(thread_checker_);
  stopped_ = true;
}

bool LoadTracker::RetryFirstLoadCancelledByEngine(const char* uri) {
  CEF_CHECK_THREAD(thread_checker_);
  // A replaced load's cancel, or the late cancel of one, names another address than the
  // load under way, or its abort was reported already.
  if (!uri || !*uri || !load_started_ || provisional_url_ != uri || !reported_abort_.empty()) return false;
  if (!committed_url_.empty() || stopped_ || first_load_retried_) return false;
  first_load_retried_ = true;
  Settle();
  retry_ = Retry{uri, true, false, false};
  return true;
}

bool LoadTracker::BeginRetry(const std::string& url) {
  CEF_CHECK_THREAD(thread_checker_);
  if (retry_.url != url) return false;
  retry_.restarting = true;
  return true;
}

bool LoadTracker::AddressChanged(const std::string& url) {
  CEF_CHECK_THREAD(thread_checker_);
  // An empty address is never reported, and a repeat of the last reported one is dropped.
  if (url.empty() || url == last_reported_address_) return false;
  last_reported_address_ = url;
  return true;
}

void LoadTracker::Settle() {
  load_started_ = false;
  provisional_url_.clear();
}

}  // namespace cef_internal
