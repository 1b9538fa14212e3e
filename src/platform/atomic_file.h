#pragma once

#include <optional>
#include <string>

namespace platform {

// Reads a whole file; std::nullopt when it cannot be opened or read.
std::optional<std::string> ReadWholeFile(const std::string& path);

// Replaces the file's contents at once: a temporary file in the same folder is
// written, synced and renamed over the target, and the folder is synced, so readers
// and a crash see the old or the new contents and a failed write leaves the old file
// intact. An existing file keeps
// its mode; a new one gets `new_file_mode`.
bool WriteFileAtomically(const std::string& path, const std::string& contents, unsigned new_file_mode = 0644);

}  // namespace platform
