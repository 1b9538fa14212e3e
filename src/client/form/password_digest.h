#pragma once

#include <string>

// The login password's digest as the web API compares it: SHA-1 over the UTF-8 bytes,
// 40 lowercase hexadecimal characters. Only the digest is sent or remembered.
std::string PasswordDigest(const std::string& password_utf8);
