#pragma once
// Engine error codes for WebKit's load errors.

#include <glib.h>

#include "cef/cef_types.h"

namespace cef_internal {

// A load cancelled by another navigation, stopped, or turned into a download maps
// to ERR_ABORTED; unknown errors to ERR_FAILED.
cef_errorcode_t ErrorCodeFor(const GError* error);

// The load was cancelled (not refused by a policy or turned into a download).
bool IsCancellation(const GError* error);

}  // namespace cef_internal
