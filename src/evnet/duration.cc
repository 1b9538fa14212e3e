/*
 * Converts the nanosecond count to a timeval of whole seconds plus leftover microseconds.
 */
#include "evnet/duration.h"

#include <sys/time.h>

namespace evnet {

void Duration::To(struct timeval* tv) const {
  tv->tv_sec = static_cast<time_t>(ns_ / kSecond);
  tv->tv_usec = static_cast<suseconds_t>((ns_ % kSecond) / kMicrosecond);
}

}  // namespace evnet
