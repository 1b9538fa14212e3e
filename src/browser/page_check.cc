#include "browser/page_check.h"

#include <utility>

#include "browser/cef_manager.h"
#include "cef/cef_page_probe.h"

namespace ui_comp {

std::unique_ptr<PageCheck> PageCheck::Start(Done done) {
  std::unique_ptr<PageCheck> check(new PageCheck());
  check->probe_ = CefPageProbe::Start(std::move(done));
  if (!check->probe_) return nullptr;
  CefManager::GetInstance()->AddBrowserCount();
  return check;
}

PageCheck::~PageCheck() {
  probe_.reset();
  CefManager::GetInstance()->SubBrowserCount();
}

}  // namespace ui_comp
