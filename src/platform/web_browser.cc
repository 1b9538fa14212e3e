#include "platform/web_browser.h"

#include <gio/gio.h>

namespace platform {

bool OpenInDefaultBrowser(const std::string& address, std::string* why) {
  if (address.empty()) {
    if (why) *why = "no address";
    return false;
  }
  GError* error = nullptr;
  const gboolean launched = g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error);
  if (!launched && why) *why = error ? error->message : "no application opens it";
  if (error != nullptr) g_error_free(error);
  return launched != FALSE;
}

}  // namespace platform
