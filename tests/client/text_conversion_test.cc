// Every road from UTF-8 to the user interface's wide text and back (the kit, the shared
// utilities, the engine's string type, texts from the web API) follows one rule: bad input
// becomes U+FFFD, one per broken sequence, and the text around it survives.
#include <gtest/gtest.h>

#include <string>

#include "cef/cef_string.h"
#include "client/logic/json_reader.h"
#include "kit/base/string_util.h"
#include "platform/utf8_text.h"
#include "publib/common/utility/utilcommonapi.h"

namespace {

struct Narrow {
  const char* name;
  std::string utf8;
  std::wstring wide;
};

TEST(TextConversion, EveryRoadDecodesUtf8ByTheSameRule) {
  const Narrow cases[] = {
      {"empty", "", L""},
      {"chinese", "\xE4\xBD\xA0\xE5\xA5\xBD", L"你好"},
      {"four-byte", "\xF0\x9F\x98\x80", L"\U0001F600"},
      {"nul kept", std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
      {"cut sequence", "a\xE6\x8F" "b", L"a\uFFFDb"},
      {"stray byte", "\xFF" "x", L"\uFFFDx"},
      {"overlong NUL", "\xC0\x80", L"\uFFFD"},
      {"surrogate", "\xED\xA0\x80" "z", L"\uFFFDz"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", L"\uFFFD"},
      {"lone continuation", "\x80" "ok", L"\uFFFDok"},
  };
  for (const Narrow& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::Utf8ToWide(c.utf8), c.wide);
    EXPECT_EQ(nbase::UTF8ToUTF16(c.utf8), c.wide);
    EXPECT_EQ(util::fromUtf8(c.utf8), c.wide);
    EXPECT_EQ(CefString(c.utf8).ToWString(), c.wide);
    EXPECT_EQ(json_reader::userText(c.utf8), c.wide);
  }
}

TEST(TextConversion, EveryRoadEncodesWideTextByTheSameRule) {
  const struct {
    const char* name;
    std::wstring wide;
    std::string utf8;
  } cases[] = {
      {"chinese", L"帮助", "\xE5\xB8\xAE\xE5\x8A\xA9"},
      {"four-byte", L"\U0001F600", "\xF0\x9F\x98\x80"},
      {"lone surrogate", std::wstring(1, static_cast<wchar_t>(0xD800)) + L"a", "\xEF\xBF\xBD" "a"},
      {"above U+10FFFF", std::wstring(1, static_cast<wchar_t>(0x110000)), "\xEF\xBF\xBD"},
      {"negative unit", std::wstring(1, static_cast<wchar_t>(-1)), "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::WideToUtf8(c.wide), c.utf8);
    EXPECT_EQ(nbase::UTF16ToUTF8(c.wide), c.utf8);
    EXPECT_EQ(util::toUtf8(c.wide), c.utf8);
    EXPECT_EQ(CefString(c.wide).ToString(), c.utf8);
  }
}

}  // namespace
