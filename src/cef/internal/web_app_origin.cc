/*
 * Holds the web application's origin behind a mutex, returning copies to readers, and tests
 * whether a URL's origin equals it.
 */
#include "cef/internal/web_app_origin.h"

#include <mutex>

namespace cef_internal {
namespace {

std::mutex g_origin_mutex;
std::optional<Origin> g_origin;

}  // namespace

std::optional<Origin> WebAppOrigin() {
  std::lock_guard<std::mutex> lock(g_origin_mutex);
  return g_origin;
}

void SetWebAppOrigin(std::optional<Origin> origin) {
  std::lock_guard<std::mutex> lock(g_origin_mutex);
  g_origin = std::move(origin);
}

bool IsWebAppAddress(const std::string& url) {
  std::optional<Origin> app = WebAppOrigin();
  std::optional<Origin> page = OriginOf(url);
  // False when no origin is set or the URL yields none.
  return app && page && *page == *app;
}

}  // namespace cef_internal
