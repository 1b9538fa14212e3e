#pragma once
// The process-wide engine manager: starts the engine with the client's settings (the
// engine folder check before it is in cef_dir.h), counts the browsers, ends the UI loop once none is left, sets
// cookies and shuts the engine down.

#include <atomic>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "cef/cef_app.h"
#include "kit/base/callback.h"

namespace ui_comp {

class CefManager : public nbase::SupportWeakCallback {
 public:
  using Cookies = std::vector<std::pair<std::wstring, std::wstring>>;

  // Built on first use; callable from any thread.
  static CefManager* GetInstance();

  // On the kit UI thread (kThreadUI), which becomes the engine's. `app_data_dir` ends in
  // "/" ("cef_temp/" beside the program); the engine's cache and log go there. The caller
  // has filled user agent, locale, accept-language and the optional extra CA file of the
  // web pages. False for an engine sub-process (never here), off the kit UI thread, or
  // when the engine does not start.
  bool Initialize(const std::wstring& app_data_dir, CefSettings& settings,
                  const CefMainArgs& args = CefMainArgs());
  // After the UI loop has ended and every window is gone.
  void Shutdown();

  // Any thread: ends the kit UI loop with `exit_code` once no browser is left, asking
  // again every retry interval (500 ms) until then.
  void QuitWhenBrowsersClosed(int exit_code);
  // Tests shorten the retry interval.
  void SetQuitRetryInterval(std::chrono::milliseconds interval) { quit_retry_interval_ = interval; }

  // UI thread: session cookies for `domain` (no scheme), set before any later page load
  // is sent. While the web application runs over https they are secure: no request over
  // plain http carries them, whatever port of the host it goes to.
  void SetCookies(const Cookies& cookies, const std::wstring& domain);

  // UI thread: the web application's address (any address of it: scheme, host and port
  // count). Only the main frame of a page of that origin may call native functions.
  void SetWebAppOrigin(const std::string& web_app_url);

  bool IsOffscreenRendering() const { return is_enable_offset_render_; }

  // Kept by the browser event handler on the kit UI thread.
  void AddBrowserCount() { ++browser_count_; }
  void SubBrowserCount() { --browser_count_; }
  int GetBrowserCount() const { return browser_count_; }

 private:
  CefManager() = default;

  std::atomic<int> browser_count_{0};
  bool web_app_is_https_ = false;  // UI thread
  std::atomic<bool> is_enable_offset_render_{true};
  std::atomic<std::chrono::milliseconds> quit_retry_interval_{std::chrono::milliseconds(500)};
};

}  // namespace ui_comp
