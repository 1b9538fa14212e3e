/*
 * An address is a web address when an origin can be read from it.
 */
#include "browser/web_address.h"

#include "platform/web_origin.h"

namespace ui_comp {

bool IsWebAddress(const std::string& url) { return platform::WebOriginOf(url).has_value(); }

}  // namespace ui_comp
