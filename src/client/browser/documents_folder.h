#pragma once

#include <string>

// The user's documents folder (XDG_DOCUMENTS_DIR of the user's "user-dirs.dirs", else
// "~/Documents"), created when missing; empty when there is no home folder or the
// folder cannot be made. No trailing "/".
std::string DocumentsFolder();

// Where a download named `suggested_name` goes in `folder`: the name reduced to a plain
// file name (folder parts of either slash dropped; "", "." and ".." become "download").
std::string DownloadTargetPath(const std::string& folder, const std::string& suggested_name);
