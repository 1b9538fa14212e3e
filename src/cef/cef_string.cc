#include "cef/cef_string.h"

#include "platform/utf8_text.h"

// A null wide pointer gives an empty string rather than a failed conversion.
CefString::CefString(const wchar_t* wide) : utf8_(wide ? platform::WideToUtf8(wide) : std::string()) {}

CefString::CefString(const std::wstring& wide) : utf8_(platform::WideToUtf8(wide)) {}

std::wstring CefString::ToWString() const { return platform::Utf8ToWide(utf8_); }
