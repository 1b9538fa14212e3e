/*
 * Turns skin attribute text into ints, flags, rectangles, sizes, colours and name/value lists.
 * Parsing is lenient: malformed input gives a fallback or 0 instead of an error. The rectangle,
 * size and image parsers build on the number and list parsers.
 */
#include "kit/ui/attribute_util.h"

#include <cwchar>
#include <cwctype>

#include "kit/ui/global_manager.h"

namespace ui {

int ParseInt(const std::wstring& value, int fallback) {
  if (value.empty()) return fallback;
  wchar_t* end = nullptr;
  long v = std::wcstol(value.c_str(), &end, 10);
  // Only text with no leading number falls back; wcstol skips leading blanks and stops at the
  // first non-digit, so "12px" gives 12.
  return end == value.c_str() ? fallback : static_cast<int>(v);
}

bool ParseBool(const std::wstring& value) { return value == L"true" || value == L"1"; }

namespace {
std::vector<int> ParseInts(const std::wstring& value) {
  std::vector<int> out;
  size_t start = 0;
  // The <= gives a trailing comma or an empty string one more entry: "1,2," yields 1, 2, 0 and ""
  // yields a single 0.
  while (start <= value.size()) {
    size_t comma = value.find(L',', start);
    if (comma == std::wstring::npos) comma = value.size();
    out.push_back(ParseInt(value.substr(start, comma - start)));
    start = comma + 1;
  }
  return out;
}
}  // namespace

UiRect ParseRect(const std::wstring& value) {
  auto v = ParseInts(value);
  v.resize(4, 0);
  return UiRect{v[0], v[1], v[2], v[3]};
}

UiSize ParseSize(const std::wstring& value) {
  auto v = ParseInts(value);
  v.resize(2, 0);
  return UiSize{v[0], v[1]};
}

UiColor ParseColor(const std::wstring& value) {
  if (value.empty()) return 0;
  if (value[0] != L'#') return GlobalManager::GetTextColor(value);
  const std::wstring hex = value.substr(1);
  if (hex.size() != 6 && hex.size() != 8) return 0;
  wchar_t* end = nullptr;
  unsigned long v = std::wcstoul(hex.c_str(), &end, 16);
  // Any character left after the hex digits rejects the whole colour.
  if (*end != L'\0') return 0;
  // Six digits mean opaque: "#336699" becomes 0xFF336699.
  if (hex.size() == 6) v |= 0xFF000000UL;
  return static_cast<UiColor>(v);
}

std::vector<std::pair<std::wstring, std::wstring>> ParseAttributeList(const std::wstring& list) {
  std::vector<std::pair<std::wstring, std::wstring>> out;
  size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && iswspace(list[i])) ++i;
    size_t eq = list.find(L'=', i);
    if (eq == std::wstring::npos) break;
    std::wstring name = list.substr(i, eq - i);
    while (!name.empty() && iswspace(name.back())) name.pop_back();
    size_t open = eq + 1;
    while (open < list.size() && iswspace(list[open])) ++open;
    // Values must be quoted with ' or "; an unquoted value, a name without '=' or a missing
    // closing quote ends parsing and keeps the pairs found so far.
    if (open >= list.size() || (list[open] != L'"' && list[open] != L'\'')) break;
    const wchar_t quote = list[open];
    size_t close = list.find(quote, open + 1);
    if (close == std::wstring::npos) break;
    out.emplace_back(name, list.substr(open + 1, close - open - 1));
    i = close + 1;
  }
  return out;
}

std::wstring ParseImageFile(const std::wstring& value) {
  // Text without "file=" is the file name itself; text with it but no file pair gives an empty
  // name.
  if (value.find(L"file=") == std::wstring::npos) return value;
  for (const auto& [name, v] : ParseAttributeList(value)) {
    if (name == L"file") return v;
  }
  return L"";
}

}  // namespace ui
