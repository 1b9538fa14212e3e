#include "client/browser/tab_id.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>

#include "kit/base/string_util.h"

namespace {

// Milliseconds between 1601-01-01 and 1970-01-01.
constexpr uint64_t kFileTimeEpochOffsetMs = 11644473600000ULL;

}  // namespace

TabId TabIdAt(std::chrono::system_clock::time_point when) {
  const auto since_1970 = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
  const uint64_t since_1601 = static_cast<uint64_t>(since_1970) + kFileTimeEpochOffsetMs;
  char text[24];
  std::snprintf(text, sizeof(text), "%" PRIu64, since_1601);
  return text;
}

TabId NewTabId() { return TabIdAt(std::chrono::system_clock::now()); }

std::wstring TabControlName(const TabId& id) { return nbase::UTF8ToUTF16(id); }
