#include "platform/sound_player.h"

#include <canberra.h>

#include <mutex>

#include "platform/paths.h"

namespace platform {
namespace {

// One context for the process, made on first use; it lives until exit so that
// sounds that are still playing are not cut off.
ca_context* SoundContext() {
  static ca_context* context = [] {
    ca_context* created = nullptr;
    if (ca_context_create(&created) != CA_SUCCESS) return static_cast<ca_context*>(nullptr);
    ca_context_change_props(created, CA_PROP_APPLICATION_NAME, "kelvora", nullptr);
    return created;
  }();
  return context;
}

}  // namespace

bool PlaySoundFile(const std::string& path) {
  if (!FileExists(path)) return false;
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  ca_context* context = SoundContext();
  if (context == nullptr) return false;
  return ca_context_play(context, 0, CA_PROP_MEDIA_FILENAME, path.c_str(), nullptr) == CA_SUCCESS;
}

}  // namespace platform
