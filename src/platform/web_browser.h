#pragma once

#include <string>

namespace platform {

// Opens an address in the user's default web browser; false when no handler takes it,
// with the reason in `why` when given.
bool OpenInDefaultBrowser(const std::string& address, std::string* why = nullptr);

}  // namespace platform
