/*
 * Forwards the kit's UTF-8 and wide-string conversions to the platform converter.
 */
#include "kit/base/string_util.h"

#include "platform/utf8_text.h"

namespace nbase {

std::wstring UTF8ToUTF16(const std::string& utf8) { return platform::Utf8ToWide(utf8); }

std::string UTF16ToUTF8(const std::wstring& wide) { return platform::WideToUtf8(wide); }

}  // namespace nbase
