#pragma once

#include <string>

namespace platform {

// Starts playing a sound file and returns at once. False when it cannot be played
// (no sound service or device, unreadable file); callers treat that as silence.
bool PlaySoundFile(const std::string& path);

}  // namespace platform
