#pragma once
// Whether the engine can show a page at all, as the program asks it: the engine's page probe
// (cef/cef_page_probe.h: a page of the engine layer's own, in a view that is never shown,
// answers through the web-process extension). While a check is under way it counts as a
// browser (CefManager): a program asked to end meanwhile ends once the verdict is in.
// Made, used and destroyed on the UI thread.

#include <functional>
#include <memory>
#include <string>

class CefPageProbe;

namespace ui_comp {

class PageCheck {
 public:
  // `shown` false: `why` says what failed.
  using Done = std::function<void(bool shown, const std::string& why)>;

  // Starts a check; null when the engine does not run (`done` never runs then). `done` runs
  // once, after the check's view and web process are gone; it may destroy the check.
  static std::unique_ptr<PageCheck> Start(Done done);

  // A check still under way is given up; `done` does not run.
  ~PageCheck();
  PageCheck(const PageCheck&) = delete;
  PageCheck& operator=(const PageCheck&) = delete;

 private:
  PageCheck() = default;

  std::unique_ptr<CefPageProbe> probe_;
};

}  // namespace ui_comp
