// The file steps an install, its backup and its undo are made of. None follows a link;
// each that fails leaves errno saying why.
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

namespace novasel {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

// The kind of the entry at `path` (its S_IFMT bits), 0 when there is none.
mode_t KindAt(const std::string& path);
bool SameFile(const std::string& a, const std::string& b);

std::string Join(const std::string& relative, const std::string& name);
std::string WithoutSlash(const std::string& folder);

// False, with `error` saying what failed on which path and why (errno).
bool Fail(std::string& error, const std::string& what, const std::string& path);

// Creates the folder; true also when it is there already.
bool MakeFolder(const std::string& path);
// Creates the missing folders on the way to `relative` below `root` (root exists).
bool MakeParents(const std::string& root, const std::string& relative);

// A synced copy of the regular file `from` at `to`, with its permission bits, renamed
// into place from a temporary name (the caller syncs the folder).
bool PlaceCopy(const std::string& from, const std::string& to);
// `to` names the same entry as `from`: a hard link for a file, a new link with the same
// target for a link. Nothing is copied and nothing is followed.
bool PlaceClone(const std::string& from, const std::string& to);

// Free bytes for this user on the file system of `folder`.
uint64_t FreeBytes(const std::string& folder);

}  // namespace novasel
