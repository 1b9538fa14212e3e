#include "quorlin/jov/core/session_timing.h"

namespace jov {
namespace core {

SessionTiming SessionTiming::Current() { return SessionTiming(); }

}  // namespace core
}  // namespace jov
