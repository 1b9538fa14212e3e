/*
 * Maps a status value to its enumerator name for logs; any value without a case gives Unknown.
 */
#include "evnet/run_status.h"

namespace evnet {

std::string RunStatus::StatusName(int32_t status) {
  switch (status) {
    case kNull: return "kNull";
    case kInitialized: return "kInitialized";
    case kRunning: return "kRunning";
    case kStopping: return "kStopping";
    case kStopped: return "kStopped";
    default: return "Unknown";
  }
}

}  // namespace evnet
