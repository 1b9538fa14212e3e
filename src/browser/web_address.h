#pragma once
// Which addresses pages may open in new windows and tabs: http and https only, read as
// the engine loads them (platform/web_origin.h).

#include <string>

namespace ui_comp {

// True for an http or https address with a host.
bool IsWebAddress(const std::string& url);

}  // namespace ui_comp
