// Text conversions between UTF-8 (files, settings, JSON, logs) and the wide strings
// of the user interface, by the one converter (platform/utf8_text.h): malformed input
// becomes U+FFFD; nothing throws.
#pragma once

#include <string>

namespace nbase {

std::wstring UTF8ToUTF16(const std::string& utf8);
std::string UTF16ToUTF8(const std::wstring& wide);

}  // namespace nbase
