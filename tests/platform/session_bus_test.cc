// The session bus is settled once: the bus the environment names stays, one found is named,
// and where there is none, no later look for it starts anything.
#include "platform/session_bus.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/unique_fd.h"
#include "support/temp_directory.h"

namespace {

using test_support::ReadFile;
using test_support::TempDirectory;
using test_support::WriteFile;

// Sets or removes environment variables for the life of the object.
class ScopedEnvironment {
 public:
  void Set(const std::string& name, const std::optional<std::string>& value) {
    const char* before = std::getenv(name.c_str());
    saved_.push_back({name, before ? std::optional<std::string>(before) : std::nullopt});
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  ~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

std::string BusVariable() {
  const char* value = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  return value ? value : "(unset)";
}

// A listening socket named "bus" in `folder`, where GLib looks for the session's bus.
platform::UniqueFd ListenAsRuntimeBus(const std::string& folder) {
  platform::UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  const std::string path = folder + "/bus";
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  if (::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(socket.get(), 1) != 0) {
    return platform::UniqueFd();
  }
  return socket;
}

// How many times the stand-in `dbus-launch` in `folder` ran.
size_t Launches(const TempDirectory& folder) {
  const std::string runs = ReadFile(folder.File("launches"));
  return static_cast<size_t>(std::count(runs.begin(), runs.end(), '\n'));
}

struct Row {
  const char* name;
  std::optional<std::string> named;  // DBUS_SESSION_BUS_ADDRESS before
  bool runtime_bus;                  // a "bus" socket in XDG_RUNTIME_DIR
  bool display;                      // DISPLAY set (the bus may be started for it)
  bool settled_here;
  // The variable after: empty for the runtime folder's bus.
  std::string address;
  size_t launches;  // of the stand-in dbus-launch, which finds no bus
};

TEST(SessionBus, IsSettledOnceAndNothingLooksForItAgain) {
  const Row rows[] = {
      {"named by the session", std::string("unix:path=/run/elsewhere/bus"), false, true, false,
       "unix:path=/run/elsewhere/bus", 0},
      {"the runtime folder's bus", std::nullopt, true, true, true, "", 0},
      {"named empty: looked for", std::string(""), true, true, true, "", 0},
      {"none, and no display to start one for", std::nullopt, false, false, true, "disabled:", 0},
      {"none: the launcher fails", std::nullopt, false, true, true, "disabled:", 1},
  };
  // GLib reads the runtime folder's name once per process.
  TempDirectory runtime;
  ScopedEnvironment runtime_folder;
  runtime_folder.Set("XDG_RUNTIME_DIR", runtime.path());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDirectory programs;
    // The stand-in launcher counts its runs and finds no bus, as on a machine where none
    // can be started.
    WriteFile(programs.File("dbus-launch"), "#!/bin/sh\necho run >> '" + programs.File("launches") +
                                                "'\necho 'no bus here' >&2\nexit 1\n");
    ASSERT_EQ(::chmod(programs.File("dbus-launch").c_str(), 0755), 0);
    ::unlink(runtime.File("bus").c_str());
    platform::UniqueFd bus;
    if (row.runtime_bus) {
      bus = ListenAsRuntimeBus(runtime.path());
      ASSERT_TRUE(bus);
    }
    ScopedEnvironment environment;
    environment.Set("DBUS_SESSION_BUS_ADDRESS", row.named);
    environment.Set("DISPLAY", row.display ? std::optional<std::string>(":97") : std::nullopt);
    environment.Set("PATH", programs.path() + ":" + std::getenv("PATH"));

    const platform::SessionBus settled = platform::SettleSessionBus();
    const std::string address = row.address.empty() ? "unix:path=" + runtime.File("bus") : row.address;
    EXPECT_EQ(settled.settled_here, row.settled_here);
    EXPECT_EQ(BusVariable(), address);
    EXPECT_EQ(settled.address, address == "disabled:" ? "" : address);
    EXPECT_EQ(settled.none_because.empty(), address != "disabled:") << settled.none_because;

    // Later looks, as GLib's and the web engine's threads make them, go straight to the
    // address: none of them starts a launcher again.
    for (int look = 0; look < 2; ++look) {
      GError* error = nullptr;
      g_free(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error));
      if (error) g_error_free(error);
    }
    EXPECT_EQ(Launches(programs), row.launches);
    // A second settling changes nothing.
    EXPECT_FALSE(platform::SettleSessionBus().settled_here);
    EXPECT_EQ(BusVariable(), address);
  }
}

}  // namespace
