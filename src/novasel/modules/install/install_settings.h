// The user's settings across an update: the installation's config.ini keeps every
// value it has, and gains the keys a new release brings with its own copy.
#pragma once

#include <string>

namespace novasel {

// The user's settings text with each key of `packaged` that it lacks added (under its
// section, with the package's value); `added` counts them. False when either text
// cannot be read as settings.
bool MergeSettings(const std::string& installed, const std::string& packaged, std::string& merged, int& added);

}  // namespace novasel
