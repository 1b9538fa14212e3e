// Small POSIX file helpers shared by the download, the extraction and the installation.
#pragma once

#include <cstddef>
#include <string>

#include "platform/unique_fd.h"

namespace novasel {

// Creates (or truncates) a regular file for writing without following a link at
// `path`; an invalid descriptor on failure.
platform::UniqueFd CreateFileNoFollow(const std::string& path, unsigned mode);

}  // namespace novasel
