#pragma once

#include <string>

namespace platform {

// The steps that make a change of files survive a crash or a power loss: what is written
// is synced before a name points at it, and the folder of a new or renamed name is synced
// after. Links are never followed. errno tells why a step failed.

// Syncs the folder, so names created, renamed or removed in it are on the disk.
bool SyncFolder(const std::string& folder);
// Syncs the folder that holds `path`.
bool SyncParentFolder(const std::string& path);
// Syncs the whole file system that holds `path`: one call for many changes at once.
bool SyncFileSystem(const std::string& path);

// Copies the regular file `from` into the open, empty file `out` with `from`'s
// permission bits, and syncs `out`.
bool CopyFileInto(const std::string& from, int out);

// Renames `from` over `to` and syncs the folder of `to`. When the rename fails, `from`
// stays; false also when the folder cannot be synced.
bool ReplaceDurably(const std::string& from, const std::string& to);

// Gives the written and synced file `temporary` the name `to` unless that name is taken
// (false with EEXIST: another process was first, and its file stays), removes the
// temporary name either way, and syncs the folder, so the new name survives a power
// loss. Both names are in one folder.
bool LinkNewFileDurably(const std::string& temporary, const std::string& to);

// Puts a copy of the regular file `from` at `to` in one step: a temporary file named
// after `temporaryPattern` (a mkstemp template in the folder of `to`) gets the copy and
// replaces `to` durably. `to` is the old or the whole new file, never a part; nothing
// of the temporary file stays when it fails.
bool CopyFileDurably(const std::string& from, const std::string& to, const std::string& temporaryPattern);

}  // namespace platform
