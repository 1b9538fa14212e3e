#pragma once

#include <string>

namespace url_codec {

// "+" becomes a space and "%" with two hexadecimal digits the byte they give; every
// other byte, a lone "%" included, stays as it is.
std::string decode(const std::string& text);

// Letters, digits and "*-._" stay; every other byte becomes "%" and two upper-case
// hexadecimal digits.
std::string encode(const std::string& text);

}  // namespace url_codec
