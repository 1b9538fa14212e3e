/*
 * Reads and writes single INI entries by loading the whole file into an IniDocument on each call.
 * Reads parse the text and ask Get. Writes apply every Set in memory and then replace the file
 * with WriteFileAtomically. No state is kept between calls, so a refused entry returns before
 * anything is written.
 */
#include "platform/ini_file.h"

#include <cerrno>
#include <limits>

#include "platform/atomic_file.h"
#include "platform/ini_document.h"
#include "platform/paths.h"

namespace platform {

std::string ReadIniString(const std::string& path, const std::string& section, const std::string& key,
                          const std::string& default_value) {
  std::optional<std::string> text = ReadWholeFile(path);
  if (!text) return default_value;
  return IniDocument(*text).Get(section, key).value_or(default_value);
}

int64_t ReadIniInt(const std::string& path, const std::string& section, const std::string& key,
                   int64_t default_value) {
  std::optional<std::string> text = ReadWholeFile(path);
  if (!text) return default_value;
  std::optional<std::string> value = IniDocument(*text).Get(section, key);
  if (!value) return default_value;

  size_t i = 0;
  while (i < value->size() && ((*value)[i] == ' ' || (*value)[i] == '\t')) ++i;
  bool negative = false;
  if (i < value->size() && ((*value)[i] == '-' || (*value)[i] == '+')) negative = (*value)[i++] == '-';
  uint64_t magnitude = 0;
  // A negative value may reach 2^63, one more than the largest positive int64, so each sign has
  // its own ceiling.
  const uint64_t limit = negative ? uint64_t{1} << 63 : static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  for (; i < value->size() && (*value)[i] >= '0' && (*value)[i] <= '9'; ++i) {
    uint64_t digit = static_cast<uint64_t>((*value)[i] - '0');
    // Multiplying would pass `limit` exactly when magnitude > (limit - digit) / 10, so the value
    // clamps instead of wrapping and then stays at limit. For example, with the positive limit
    // 9223372036854775807, magnitude 922337203685477580 and digit 8, the bound is
    // 922337203685477579, so the value clamps.
    magnitude = (magnitude > (limit - digit) / 10) ? limit : magnitude * 10 + digit;
  }
  if (!negative) return static_cast<int64_t>(magnitude);
  // 2^63 has no positive int64 to negate, so it maps straight to the minimum.
  return magnitude == (uint64_t{1} << 63) ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(magnitude);
}

bool WriteIniString(const std::string& path, const std::string& section, const std::string& key,
                    const std::string& value) {
  return WriteIniEntries(path, {IniEntry{section, key, value}});
}

bool WriteIniEntries(const std::string& path, const std::vector<IniEntry>& entries) {
  std::string original;
  if (FileExists(path)) {
    // A file we cannot read must not be replaced by one that holds only our keys.
    std::optional<std::string> text = ReadWholeFile(path);
    if (!text) return false;
    original = std::move(*text);
  }
  // A missing file leaves `original` empty, so the written file holds only the given entries.
  IniDocument document(original);
  for (const IniEntry& entry : entries) {
    if (!document.Set(entry.section, entry.key, entry.value)) return false;
  }
  return WriteFileAtomically(path, document.ToText());
}

}  // namespace platform
