#pragma once

#include <optional>
#include <string>

namespace platform {

// Folder of the running program's file, ending in "/"; computed once per process.
const std::string& ExecutableDirectory();

// Whether the file at `path` is the very file this process runs (the same file, not one
// put at its name since: a program replaced under a running process is another file).
bool RunsProgramFile(const std::string& path);

// True when anything (file, folder, device) exists at the path; links are followed.
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);

// The user's private runtime folder: $XDG_RUNTIME_DIR, else "/tmp/kelvora-<uid>"
// created with mode 0700. Empty when no folder that only this user controls is found.
std::optional<std::string> RuntimeDirectory();

// "$XDG_CONFIG_HOME/kelvora", else "~/.config/kelvora" (not created here).
std::string UserConfigDirectory();

// Creates a folder and its missing parents with the given mode; true when it exists afterwards.
bool MakeDirectories(const std::string& path, unsigned mode);

}  // namespace platform
