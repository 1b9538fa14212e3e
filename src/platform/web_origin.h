#pragma once
// Addresses that come from outside (pushes, typed addresses, open tabs) are judged by
// their parsed parts, never by what text they contain.

#include <optional>
#include <string>

namespace platform {

struct WebOrigin {
  std::string scheme;  // "http" or "https"
  std::string host;    // lower case
  int port = 0;        // the scheme's default when the address names none

  friend bool operator==(const WebOrigin& a, const WebOrigin& b) {
    return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
  }
  friend bool operator!=(const WebOrigin& a, const WebOrigin& b) { return !(a == b); }
};

// The origin of an absolute http or https address with a host; nothing for any other
// text (other schemes, relative or malformed addresses).
std::optional<WebOrigin> WebOriginOf(const std::string& address);

// True for an absolute https address with a host.
bool IsHttpsAddress(const std::string& address);

}  // namespace platform
