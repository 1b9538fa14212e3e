#pragma once
// The web application's origin, as the program set it (CefSetPageBridgeOrigin): what the
// page bridge trusts, which pages share the web application's web process, whose pages
// keep their popups, and whose certificate is trusted before its first page.

#include <optional>
#include <string>

#include "cef/internal/origin.h"

namespace cef_internal {

// Nothing until the program set an http(s) address.
std::optional<Origin> WebAppOrigin();
void SetWebAppOrigin(std::optional<Origin> origin);
// True when `url` is an http(s) address of the web application's origin.
bool IsWebAppAddress(const std::string& url);

}  // namespace cef_internal
