#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// INI files with the Windows profile semantics (see IniDocument): a missing file,
// section or key gives the default.
std::string ReadIniString(const std::string& path, const std::string& section, const std::string& key,
                          const std::string& default_value);

// An integer read the way the Windows profile reader does: optional blanks and sign,
// then the leading decimal digits; no digits give 0; a missing key gives the default.
// Values beyond the 64-bit range saturate.
int64_t ReadIniInt(const std::string& path, const std::string& section, const std::string& key,
                   int64_t default_value);

struct IniEntry {
  std::string section;
  std::string key;
  std::string value;
};

// Writes "key=value" into the file, keeping every other line; creates the file and
// the section when missing. The file is replaced atomically; false (old file left
// as it was) when it cannot be read or written, or when a name or value holds a
// line break.
bool WriteIniString(const std::string& path, const std::string& section, const std::string& key,
                    const std::string& value);

// Several entries in one atomic replacement; nothing is written when any is refused.
bool WriteIniEntries(const std::string& path, const std::vector<IniEntry>& entries);

}  // namespace platform
