#include "platform/web_browser.h"

#include <gio/gio.h>

namespace platform {

bool OpenInDefaultBrowser(const std::string& address) {
  if (address.empty()) return false;
  GError* error = nullptr;
  gboolean launched = g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error);
  if (error != nullptr) g_error_free(error);
  return launched != FALSE;
}

}  // namespace platform
