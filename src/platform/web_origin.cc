#include "platform/web_origin.h"

#include <glib.h>

#include <memory>

namespace platform {
namespace {

struct UriUnref {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};
struct GFree {
  void operator()(gchar* text) const { g_free(text); }
};

}  // namespace

std::optional<WebOrigin> WebOriginOf(const std::string& address) {
  // GUri parses a text with a NUL inside only up to it; such a text is no address.
  if (address.empty() || address.find('\0') != std::string::npos) return std::nullopt;
  std::unique_ptr<GUri, UriUnref> uri(g_uri_parse(address.c_str(), G_URI_FLAGS_NONE, nullptr));
  if (!uri) return std::nullopt;
  const char* host = g_uri_get_host(uri.get());
  if (!host || !*host) return std::nullopt;
  std::unique_ptr<gchar, GFree> scheme(g_ascii_strdown(g_uri_get_scheme(uri.get()), -1));
  WebOrigin origin;
  origin.scheme = scheme.get();
  if (origin.scheme != "http" && origin.scheme != "https") return std::nullopt;
  std::unique_ptr<gchar, GFree> lower_host(g_ascii_strdown(host, -1));
  origin.host = lower_host.get();
  origin.port = g_uri_get_port(uri.get());
  if (origin.port < 0) origin.port = origin.scheme == "https" ? 443 : 80;
  return origin;
}

bool IsHttpsAddress(const std::string& address) {
  const std::optional<WebOrigin> origin = WebOriginOf(address);
  return origin && origin->scheme == "https";
}

}  // namespace platform
