#pragma once
// Web origins (scheme, host, port) of http and https addresses: the OS layer's parser, so
// the engine and the client judge an address by the same rule.

#include <optional>
#include <string>

#include "platform/web_origin.h"

namespace cef_internal {

using Origin = platform::WebOrigin;

// The origin of an http or https address; nothing for any other address.
inline std::optional<Origin> OriginOf(const std::string& url) { return platform::WebOriginOf(url); }
// True for http and https addresses with a host.
inline bool IsWebAddress(const std::string& url) { return OriginOf(url).has_value(); }

}  // namespace cef_internal
