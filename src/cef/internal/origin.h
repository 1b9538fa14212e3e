#pragma once
// Web origins (scheme, host, port) of http and https addresses.

#include <optional>
#include <string>

namespace cef_internal {

struct Origin {
  std::string scheme;  // "http" or "https"
  std::string host;    // lower case
  int port = 0;        // the scheme's default when the address has none

  friend bool operator==(const Origin& a, const Origin& b) {
    return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
  }
  friend bool operator!=(const Origin& a, const Origin& b) { return !(a == b); }
};

// The origin of an http or https address; nothing for any other address.
std::optional<Origin> OriginOf(const std::string& url);
// True for http and https addresses with a host.
inline bool IsWebAddress(const std::string& url) { return OriginOf(url).has_value(); }

}  // namespace cef_internal
