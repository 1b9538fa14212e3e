#pragma once
// The D-Bus session bus of the process and of every process it starts.
//
// GLib (GSettings' dconf backend, the web engine) and libdbus (the accessibility bridge)
// each look the bus up on first need, from whichever thread needs it. Where
// DBUS_SESSION_BUS_ADDRESS is unset (a bare X session, a remote display, a container)
// that look runs `dbus-launch` and waits until the pipes it gave it close; those pipes
// are not close-on-exec, so a child process that another thread starts meanwhile keeps
// them open and the look, with every thread that waits for the bus, never ends.
// Settled once, while the process has no other thread, no later look starts anything.

#include <string>

namespace platform {

struct SessionBus {
  // Whether this call decided it; false when the environment named the bus already.
  bool settled_here = false;
  // The bus's address; empty when there is none.
  std::string address;
  // Why there is none (GLib's words), when there is none.
  std::string none_because;
};

// Main thread, before the process starts other threads or children. When
// DBUS_SESSION_BUS_ADDRESS is unset or empty, finds the bus as GLib would (the runtime
// folder's "bus" socket, else one started for the X display) and names it in
// DBUS_SESSION_BUS_ADDRESS; when there is none, names an address every D-Bus library
// refuses at once ("disabled:"), so nothing tries to start one later. Otherwise a no-op.
SessionBus SettleSessionBus();

}  // namespace platform
