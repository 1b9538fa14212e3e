#include "cef/cef_string.h"

#include <glib.h>

#include "cef/internal/glib_ptr.h"

namespace {

std::string WideToUtf8(const wchar_t* wide, long count) {
  static_assert(sizeof(wchar_t) == sizeof(gunichar), "wide text is UTF-32 here");
  GCharPtr utf8(g_ucs4_to_utf8(reinterpret_cast<const gunichar*>(wide), count, nullptr, nullptr, nullptr));
  return utf8 ? std::string(utf8.get()) : std::string();
}

}  // namespace

CefString::CefString(const wchar_t* wide)
    : utf8_(wide ? WideToUtf8(wide, -1) : std::string()) {}

CefString::CefString(const std::wstring& wide)
    : utf8_(WideToUtf8(wide.data(), static_cast<long>(wide.size()))) {}

std::wstring CefString::ToWString() const {
  glong count = 0;
  GUniquePtr<gunichar> wide(g_utf8_to_ucs4_fast(utf8_.data(), static_cast<glong>(utf8_.size()), &count));
  if (!wide) return std::wstring();
  return std::wstring(reinterpret_cast<const wchar_t*>(wide.get()), static_cast<std::size_t>(count));
}
