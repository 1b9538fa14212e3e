#pragma once
// Which addresses pages may open in new windows and tabs: http and https only.

#include <string>

namespace ui_comp {

// True for an http or https address with a host.
bool IsWebAddress(const std::string& url);

}  // namespace ui_comp
