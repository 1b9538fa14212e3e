#pragma once
// The engine's text type. Held as UTF-8; converts to and from wide (UI) text by the
// one converter (platform/utf8_text.h), so bad input shows as U+FFFD, never as nothing.

#include <cstddef>
#include <ostream>
#include <string>

class CefString {
 public:
  CefString() = default;
  CefString(const char* utf8) : utf8_(utf8 ? utf8 : "") {}
  CefString(const std::string& utf8) : utf8_(utf8) {}
  CefString(std::string&& utf8) : utf8_(std::move(utf8)) {}
  CefString(const wchar_t* wide);
  CefString(const std::wstring& wide);

  std::string ToString() const { return utf8_; }
  std::wstring ToWString() const;
  const std::string& utf8() const { return utf8_; }
  const char* c_str() const { return utf8_.c_str(); }
  bool empty() const { return utf8_.empty(); }
  std::size_t length() const { return utf8_.size(); }
  void clear() { utf8_.clear(); }

  bool FromString(const std::string& utf8) { utf8_ = utf8; return true; }
  bool FromWString(const std::wstring& wide) { *this = CefString(wide); return true; }

  operator std::string() const { return utf8_; }
  operator std::wstring() const { return ToWString(); }

  friend bool operator==(const CefString& a, const CefString& b) { return a.utf8_ == b.utf8_; }
  friend bool operator!=(const CefString& a, const CefString& b) { return a.utf8_ != b.utf8_; }
  friend bool operator<(const CefString& a, const CefString& b) { return a.utf8_ < b.utf8_; }
  friend std::ostream& operator<<(std::ostream& os, const CefString& s) { return os << s.utf8_; }

 private:
  std::string utf8_;
};
