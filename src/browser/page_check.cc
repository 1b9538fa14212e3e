#include "browser/page_check.h"

#include <utility>

#include "browser/cef_manager.h"
#include "cef/cef_page_probe.h"

namespace ui_comp {

std::unique_ptr<PageCheck> PageCheck::Start(Done done) {
  std::unique_ptr<CefPageProbe> probe = CefPageProbe::Start(std::move(done));
  // Not counted, so not given back: a quit that waits for no browser to be left comes.
  if (!probe) return nullptr;
  std::unique_ptr<PageCheck> check(new PageCheck());
  check->probe_ = std::move(probe);
  CefManager::GetInstance()->AddBrowserCount();
  return check;
}

PageCheck::~PageCheck() {
  probe_.reset();
  CefManager::GetInstance()->SubBrowserCount();
}

}  // namespace ui_comp
