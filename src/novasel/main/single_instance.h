// The updater's single-instance rule: the named mutex "NovaselMutex".
#pragma once

#include <memory>
#include <string>

#include "novasel/modules/install/install_layout.h"  // kUpdaterMutexName

namespace platform {
class NamedMutex;
}

namespace novasel {


class UpdaterMutex {
 public:
  // `lockDirectory` empty: the user's runtime folder.
  explicit UpdaterMutex(std::string lockDirectory = "");
  ~UpdaterMutex();
  UpdaterMutex(const UpdaterMutex&) = delete;
  UpdaterMutex& operator=(const UpdaterMutex&) = delete;

  // False when another instance holds the mutex (logged). When the mutex cannot be
  // made for another reason the updater goes on unguarded and this returns true.
  bool Enter();
  // Releases the mutex after the UI loop.
  void Leave();
  bool held() const { return held_; }

 private:
  std::string lockDirectory_;
  std::unique_ptr<platform::NamedMutex> mutex_;
  bool held_ = false;
};

// The process-wide guard of the running updater.
bool MuxtexEnter();
void MuxtexLeave();

}  // namespace novasel
