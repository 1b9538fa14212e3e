// A tray host for the real program's tests: trayer docked at the bottom right of the test's
// desktop, where the client's tray icon embeds.
#pragma once

#include <sys/types.h>

#include <string>

namespace client_test {

// trayer as the desktop's tray host, for the life of the object.
class TrayHost {
 public:
  TrayHost();
  ~TrayHost();
  TrayHost(const TrayHost&) = delete;
  TrayHost& operator=(const TrayHost&) = delete;

  // The tray's window once it shows, else empty.
  std::string Window() const;

 private:
  pid_t pid_ = -1;
};

}  // namespace client_test
