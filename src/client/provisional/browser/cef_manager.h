#pragma once
// Stand-in for the browser component's engine manager, built only while src/browser
// is not in the tree; the same names and calls, without browser counting.

#include <atomic>
#include <string>

#include "cef/cef_app.h"
#include "kit/base/callback.h"

namespace ui_comp {

class CefManager : public nbase::SupportWeakCallback {
 public:
  static CefManager* GetInstance();

  // Returns only when "cef/" exists beside the program; otherwise the message and exit 0.
  void AddCefDirToPath();
  bool Initialize(const std::wstring& app_data_dir, CefSettings& settings);
  void Shutdown();
  // Any thread: ends the UI loop once no browser is left.
  void QuitWhenBrowsersClosed(int exit_code);

  void AddBrowserCount() { ++browser_count_; }
  void SubBrowserCount() { --browser_count_; }
  int GetBrowserCount() const { return browser_count_.load(); }
  bool IsOffscreenRendering() const { return false; }

 private:
  std::atomic<int> browser_count_{0};
};

}  // namespace ui_comp
