#pragma once
// Addresses that come from outside (pushes, typed addresses, open tabs, popups, the
// committed address of a page) are judged by their parsed parts, never by what text they
// contain, and by one reading: the one the web engine loads. The engine's parser is not
// in its API, so this one refuses every address on which two parsers could disagree
// before it reads anything (a backslash before the query, a control character or space
// anywhere, user information, a host that is not plain ASCII, a number-like host that is
// not a plain dotted IPv4 address, a scheme not followed by exactly "//"); what is left
// has one reading, and it is the engine's: the scheme and host in lower case, the host's
// percent-escapes decoded, the port without leading zeros or the scheme's default.

#include <optional>
#include <string>

namespace platform {

struct WebOrigin {
  std::string scheme;  // "http" or "https"
  std::string host;    // lower case; an IPv6 address without its brackets
  int port = 0;        // the scheme's default when the address names none

  friend bool operator==(const WebOrigin& a, const WebOrigin& b) {
    return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
  }
  friend bool operator!=(const WebOrigin& a, const WebOrigin& b) { return !(a == b); }
};

// The origin of an absolute http or https address with a host; nothing for any other
// text (other schemes, relative, malformed or refused addresses).
std::optional<WebOrigin> WebOriginOf(const std::string& address);

// True for an absolute https address with a host.
bool IsHttpsAddress(const std::string& address);

}  // namespace platform
