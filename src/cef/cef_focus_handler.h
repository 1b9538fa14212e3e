#pragma once
// The engine's defaults apply to everything this handler could change.

#include "cef/cef_base.h"

class CefFocusHandler : public virtual CefBaseRefCounted {};
