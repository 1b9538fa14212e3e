#include "client/browser/tab_id.h"

#include <atomic>
#include <cinttypes>
#include <cstdint>
#include <cstdio>

#include "kit/base/string_util.h"

namespace {

// Milliseconds between 1601-01-01 and 1970-01-01.
constexpr uint64_t kFileTimeEpochOffsetMs = 11644473600000ULL;

uint64_t MillisecondsSince1601(std::chrono::system_clock::time_point when) {
  const auto since_1970 = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
  return static_cast<uint64_t>(since_1970) + kFileTimeEpochOffsetMs;
}

TabId TabIdOf(uint64_t milliseconds) {
  char text[24];
  std::snprintf(text, sizeof(text), "%" PRIu64, milliseconds);
  return text;
}

}  // namespace

TabId TabIdAt(std::chrono::system_clock::time_point when) { return TabIdOf(MillisecondsSince1601(when)); }

TabId NewTabId() {
  // Tabs asked for within one millisecond (a burst of popups, a key and a push's jump)
  // each get one of their own: the later ones take the next free millisecond.
  static std::atomic<uint64_t> last_issued{0};
  const uint64_t now = MillisecondsSince1601(std::chrono::system_clock::now());
  uint64_t last = last_issued.load();
  uint64_t id;
  do {
    id = now > last ? now : last + 1;
  } while (!last_issued.compare_exchange_weak(last, id));
  return TabIdOf(id);
}

std::wstring TabControlName(const TabId& id) { return nbase::UTF8ToUTF16(id); }
