#include "platform/session_bus.h"

#include <gio/gio.h>

#include <cstdlib>

#include "platform/glib_ptr.h"

namespace platform {
namespace {

// No transport of this name exists: GLib and libdbus fail at once, and neither falls back
// to starting a bus as they do for an unset or (libdbus) empty variable.
constexpr const char* kNoBusAddress = "disabled:";

}  // namespace

SessionBus SettleSessionBus() {
  SessionBus bus;
  const char* named = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (named && *named) {
    bus.address = named;
    return bus;
  }
  bus.settled_here = true;
  // GLib would take an empty value for the address itself.
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  GError* raw_error = nullptr;
  GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
  GErrorPtr error(raw_error);
  if (address && *address.get()) {
    bus.address = address.get();
  } else {
    bus.none_because = error ? error->message : "no address";
  }
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address.empty() ? kNoBusAddress : bus.address.c_str(), 1);
  return bus;
}

}  // namespace platform
