#pragma once

#include <string>

namespace platform {

// Opens an address in the user's default web browser; false when no handler takes it.
bool OpenInDefaultBrowser(const std::string& address);

}  // namespace platform
