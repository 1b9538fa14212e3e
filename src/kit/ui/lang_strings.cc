/*
 * Holds one process-wide table from id to text: Load fills it from a file, Clear empties it, and
 * Get looks ids up, returning an empty text for unknown ones.
 */
#include "kit/ui/lang_strings.h"

#include <fstream>
#include <map>

#include "kit/base/kit_log.h"
#include "kit/base/string_util.h"

namespace ui {
namespace {

std::map<std::wstring, std::wstring>& Table() {
  static std::map<std::wstring, std::wstring> table;
  return table;
}

std::string Trim(const std::string& s) {
  const auto begin = s.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return "";
  const auto end = s.find_last_not_of(" \t\r\n");
  return s.substr(begin, end - begin + 1);
}

}  // namespace

bool LangStrings::Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    KIT_LOG_ERROR("kit: language file {} cannot be read", path);
    return false;
  }
  // The table is cleared only after the file has opened, so a failed Load keeps the previous
  // strings.
  Table().clear();
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    if (first && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);  // UTF-8 byte order mark
    first = false;
    line = Trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '#' || line[0] == '[') continue;
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    // Key and value are split at the first '=' and trimmed, so "A = x=y" maps A to "x=y"; a later
    // line with the same id overwrites the earlier one.
    Table()[nbase::UTF8ToUTF16(Trim(line.substr(0, eq)))] = nbase::UTF8ToUTF16(Trim(line.substr(eq + 1)));
  }
  return true;
}

void LangStrings::Clear() { Table().clear(); }

std::wstring LangStrings::Get(const std::wstring& id) {
  auto it = Table().find(id);
  if (it != Table().end()) return it->second;
  KIT_LOG_WARN("kit: no language string \"{}\"", nbase::UTF16ToUTF8(id));
  return L"";
}

}  // namespace ui
