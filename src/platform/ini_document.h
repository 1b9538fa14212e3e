#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

// An INI text held as its lines, so that an edit changes only the line it touches. The
// text keeps its form: a UTF-8 byte order mark stays, every line keeps its line end,
// and a line added takes the line end of the text's first line (LF for a text without).
// Lookups follow the Windows profile rules: section and key names compare without
// regard to ASCII case and surrounding blanks, the first match wins, a value is
// trimmed of blanks and of one pair of enclosing quotes, ";" starts a comment line.
class IniDocument {
 public:
  explicit IniDocument(const std::string& text = std::string());

  std::optional<std::string> Get(const std::string& section, const std::string& key) const;

  // Sets or adds "key=value"; adds the section at the end when it is missing.
  // False (nothing changed) for names or values that would break the file's
  // structure: line breaks anywhere, "=" in a key, "]" in a section, empty names.
  bool Set(const std::string& section, const std::string& key, const std::string& value);

  std::string ToText() const;

  // Every key in file order, with its section and its value as written (quotes kept),
  // so another document can be given the same line. Keys before any section are left
  // out: no lookup reaches them.
  struct Entry {
    std::string section;
    std::string key;
    std::string written_value;
  };
  std::vector<Entry> Entries() const;

 private:
  struct Line {
    std::string text;  // without its line end
    std::string end;   // "\r\n", "\n" or "" for a last line without one
  };

  // Index of the section's header line, or npos.
  size_t FindSection(const std::string& section) const;
  // Index of the key's line within the section that starts after `header`, or npos.
  size_t FindKey(size_t header, const std::string& key) const;
  // Index just after the section's last non-blank line.
  size_t SectionInsertPoint(size_t header) const;

  std::vector<Line> lines_;
  std::string new_line_end_;
  bool byte_order_mark_ = false;
};

}  // namespace platform
