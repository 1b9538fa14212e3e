// The language strings of "gdstrings.ini": lines "ID=text" (UTF-8); [sections], blank
// lines and lines starting with ';' or '#' are skipped. UI thread.
#pragma once

#include <string>

namespace ui {

class LangStrings {
 public:
  // Replaces the table; false (and an error log line) when the file cannot be read.
  static bool Load(const std::string& path);
  static void Clear();
  // The text of an id; empty (and a warning) for an unknown id.
  static std::wstring Get(const std::wstring& id);
};

}  // namespace ui
