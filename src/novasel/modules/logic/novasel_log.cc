/*
 * Picks the logger for the updater's macros: "both" once registered, else spdlog's default.
 */
#include "novasel/modules/logic/novasel_log.h"

namespace novasel {

std::shared_ptr<spdlog::logger> UpdaterLogger() {
  if (auto both = spdlog::get("both")) return both;
  return spdlog::default_logger();
}

}  // namespace novasel
