#pragma once
// The engine's event flags (cef_event_flags_t) and GDK's modifier state, by one table both
// ways: the browser control turns a view's GDK events into the engine's, and the engine's
// off-screen input turns those back into GDK events for the page.

#include <gdk/gdk.h>

#include <cstdint>

#include "cef/cef_types.h"

// The flags of the modifier keys, locks and mouse buttons that `state` holds.
uint32_t CefEventFlagsOfGdkState(guint state);
// The GDK state of the modifier keys, locks and mouse buttons that `flags` hold.
GdkModifierType CefGdkStateOfEventFlags(uint32_t flags);
