#pragma once
// Process-message arguments <-> the catalogue's GVariant tuples (basic types only).

#include <glib.h>

#include "cef/cef_values.h"

namespace cef_internal {

// A floating tuple of the given type ("(ibs)") from the list; null when the type
// holds anything but i, b and s.
GVariant* ListToVariant(const char* tuple_type, CefRefPtr<CefListValue> list);

}  // namespace cef_internal
