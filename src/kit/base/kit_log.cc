/*
 * Picks the logger for kit lines, looked up again on each call.
 */
#include "kit/base/kit_log.h"

namespace nbase {

std::shared_ptr<spdlog::logger> KitLogger() {
  if (auto both = spdlog::get("both")) return both;
  return spdlog::default_logger();
}

}  // namespace nbase
