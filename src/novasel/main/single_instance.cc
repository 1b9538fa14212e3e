/*
 * Keeps a second updater from running by holding a named mutex in a lock folder, the user's
 * runtime folder by default, from Enter until Leave. MuxtexEnter and MuxtexLeave both act on one
 * function-local instance shared by the whole process.
 */
#include "novasel/main/single_instance.h"

#include "platform/named_mutex.h"
#include "platform/paths.h"
#include "publib/common/utility/client_logger.h"

namespace novasel {

UpdaterMutex::UpdaterMutex(std::string lockDirectory)
    : lockDirectory_(std::move(lockDirectory)) {}

UpdaterMutex::~UpdaterMutex() = default;

bool UpdaterMutex::Enter() {
  const std::string folder =
      lockDirectory_.empty() ? platform::RuntimeDirectory().value_or("") : lockDirectory_;
  if (folder.empty()) return true;  // no private folder for the lock: unguarded
  mutex_ = platform::NamedMutex::TryAcquireIn(folder, kUpdaterMutexName);
  if (!mutex_) {
    KLOG_ERROR("auto update app  already exist");
    return false;
  }
  held_ = true;
  return true;
}

void UpdaterMutex::Leave() {
  // With no mutex held this only resets an empty pointer, so Leave after a failed or skipped Enter
  // does nothing.
  mutex_.reset();
  held_ = false;
}

namespace {
UpdaterMutex& ProcessMutex() {
  static UpdaterMutex mutex;
  return mutex;
}
}  // namespace

bool MuxtexEnter() { return ProcessMutex().Enter(); }
void MuxtexLeave() { ProcessMutex().Leave(); }

}  // namespace novasel
