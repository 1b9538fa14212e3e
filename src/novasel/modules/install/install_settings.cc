/*
 * Merges a release's packaged settings into the user's text, adding only the keys the user lacks.
 */
#include "novasel/modules/install/install_settings.h"

#include "platform/ini_document.h"

namespace novasel {

bool MergeSettings(const std::string& installed, const std::string& packaged, std::string& merged, int& added) {
  added = 0;
  platform::IniDocument user(installed);
  for (const auto& entry : platform::IniDocument(packaged).Entries()) {
    if (user.Get(entry.section, entry.key)) continue;
    // A failed set returns false before `merged` is written, with `added` counting the keys set so
    // far.
    if (!user.Set(entry.section, entry.key, entry.written_value)) return false;
    ++added;
  }
  merged = user.ToText();
  return true;
}

}  // namespace novasel
