// The one conversion between UTF-8 (files, settings, JSON, logs, the engine) and the wide
// texts of the user interface (UTF-32 on Linux). One rule for bad input, everywhere: a
// malformed or overlong sequence, a surrogate or a value above U+10FFFF becomes one
// U+FFFD and the conversion goes on at the next lead byte; NUL is kept; nothing throws.
// No dependency at all, so every layer (the engine layer and the kit included) uses it.
#pragma once

#include <string>
#include <string_view>

namespace platform {

std::wstring Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::wstring_view wide);

}  // namespace platform
