/*
 * Keeps an INI file as its lines, each with its own ending, so ToText gives back the input
 * unchanged apart from what Set edited. Lookups scan the lines each time: a section runs from its
 * '[name]' line to the next header, names compare case-insensitively in ASCII after trimming, and
 * the first match wins. Set rewrites a key's line, inserts a new one after the section's last
 * non-blank line, or appends a new section.
 */
#include "platform/ini_document.h"

#include <algorithm>

namespace platform {
namespace {

constexpr size_t kNone = static_cast<size_t>(-1);
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string Trim(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNames(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

// The name of a "[name]" line, or nullopt for any other line.
std::optional<std::string> SectionName(const std::string& line) {
  std::string trimmed = Trim(line);
  if (trimmed.empty() || trimmed.front() != '[') return std::nullopt;
  size_t close = trimmed.find(']');
  if (close == std::string::npos) return std::nullopt;
  return Trim(trimmed.substr(1, close - 1));
}

bool IsComment(const std::string& line) {
  std::string trimmed = Trim(line);
  return !trimmed.empty() && trimmed.front() == ';';
}

// Splits "key = value" at its first "="; nullopt for lines that hold no key.
std::optional<std::pair<std::string, std::string>> KeyValue(const std::string& line) {
  // Comment and section lines are excluded first, so '[a=b]' is a section and '; x=1' holds no
  // key.
  if (IsComment(line) || SectionName(line)) return std::nullopt;
  size_t equals = line.find('=');
  if (equals == std::string::npos) return std::nullopt;
  return std::make_pair(Trim(line.substr(0, equals)), Trim(line.substr(equals + 1)));
}

std::string Unquote(const std::string& value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

bool HasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

}  // namespace

IniDocument::IniDocument(const std::string& text) {
  size_t start = 0;
  // A UTF-8 byte order mark is not part of the first line; it is written back in front.
  byte_order_mark_ = text.compare(0, 3, kByteOrderMark) == 0;
  if (byte_order_mark_) start = 3;
  while (start < text.size()) {
    size_t newline = text.find('\n', start);
    Line line;
    if (newline == std::string::npos) {
      line.text = text.substr(start);
      start = text.size();
    } else {
      line.text = text.substr(start, newline - start);
      line.end = "\n";
      start = newline + 1;
    }
    // Only a '\r' right before '\n' becomes part of the ending; a '\r' on a last line without '\n'
    // stays in its text.
    if (!line.end.empty() && !line.text.empty() && line.text.back() == '\r') {
      line.text.pop_back();
      line.end = "\r\n";
    }
    lines_.push_back(std::move(line));
  }
  new_line_end_ = (!lines_.empty() && lines_.front().end == "\r\n") ? "\r\n" : "\n";
}

size_t IniDocument::FindSection(const std::string& section) const {
  std::string wanted = Trim(section);
  for (size_t i = 0; i < lines_.size(); ++i) {
    std::optional<std::string> name = SectionName(lines_[i].text);
    if (name && EqualNames(*name, wanted)) return i;
  }
  return kNone;
}

size_t IniDocument::FindKey(size_t header, const std::string& key) const {
  std::string wanted = Trim(key);
  // The scan stops at the next section header, so a key of a later section is never found here.
  for (size_t i = header + 1; i < lines_.size() && !SectionName(lines_[i].text); ++i) {
    auto pair = KeyValue(lines_[i].text);
    if (pair && EqualNames(pair->first, wanted)) return i;
  }
  return kNone;
}

size_t IniDocument::SectionInsertPoint(size_t header) const {
  size_t insert = header + 1;
  for (size_t i = header + 1; i < lines_.size() && !SectionName(lines_[i].text); ++i) {
    if (!Trim(lines_[i].text).empty()) insert = i + 1;
  }
  return insert;
}

std::optional<std::string> IniDocument::Get(const std::string& section, const std::string& key) const {
  size_t header = FindSection(section);
  if (header == kNone) return std::nullopt;
  size_t line = FindKey(header, key);
  if (line == kNone) return std::nullopt;
  return Unquote(KeyValue(lines_[line].text)->second);
}

bool IniDocument::Set(const std::string& section, const std::string& key, const std::string& value) {
  std::string section_name = Trim(section);
  std::string key_name = Trim(key);
  // Rejects input that would read back as something else: a line break splits the line, ']' cuts a
  // section name short, '=' splits a key early, and a key starting with '[' or ';' reads as a
  // section or a comment.
  if (section_name.empty() || key_name.empty() || HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value) ||
      section_name.find(']') != std::string::npos || key_name.find('=') != std::string::npos ||
      key_name.front() == '[' || key_name.front() == ';') {
    return false;
  }
  // The value is written as given, without quotes; Get would strip a matching pair around it.
  std::string text = key_name + "=" + value;

  size_t header = FindSection(section_name);
  if (header == kNone) {
    // A last line without an ending gets one, so the new header starts a line of its own.
    if (!lines_.empty() && lines_.back().end.empty()) lines_.back().end = new_line_end_;
    lines_.push_back({"[" + section_name + "]", new_line_end_});
    lines_.push_back({text, new_line_end_});
    return true;
  }
  size_t line = FindKey(header, key_name);
  if (line != kNone) {
    // Only the text changes: the line keeps its own ending, while the spacing and the key's old
    // spelling are replaced.
    lines_[line].text = text;
    return true;
  }
  size_t insert = SectionInsertPoint(header);
  if (lines_[insert - 1].end.empty()) lines_[insert - 1].end = new_line_end_;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insert), Line{text, new_line_end_});
  return true;
}

std::vector<IniDocument::Entry> IniDocument::Entries() const {
  std::vector<Entry> entries;
  std::optional<std::string> section;
  for (const Line& line : lines_) {
    if (auto name = SectionName(line.text)) {
      section = std::move(name);
    } else if (auto pair = KeyValue(line.text); pair && section && !pair->first.empty()) {
      entries.push_back({*section, pair->first, pair->second});
    }
  }
  return entries;
}

std::string IniDocument::ToText() const {
  std::string text = byte_order_mark_ ? kByteOrderMark : "";
  for (const Line& line : lines_) text += line.text + line.end;
  return text;
}

}  // namespace platform
