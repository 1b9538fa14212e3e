/*
 * Parses an address with GLib's URI parser and returns an origin only for http or https with a
 * non-empty host. The scheme and host are lowercased.
 */
#include "cef/internal/origin.h"

#include "cef/internal/glib_ptr.h"

namespace cef_internal {

std::optional<Origin> OriginOf(const std::string& url) {
  GUriPtr uri(g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr));
  if (!uri) return std::nullopt;
  GCharPtr scheme(g_ascii_strdown(g_uri_get_scheme(uri.get()), -1));
  const char* host = g_uri_get_host(uri.get());
  if (!host || !*host) return std::nullopt;
  Origin origin;
  origin.scheme = scheme.get();
  if (origin.scheme != "http" && origin.scheme != "https") return std::nullopt;
  GCharPtr lower_host(g_ascii_strdown(host, -1));
  origin.host = lower_host.get();
  origin.port = g_uri_get_port(uri.get());
  if (origin.port < 0) origin.port = origin.scheme == "https" ? 443 : 80;
  return origin;
}

}  // namespace cef_internal
