#pragma once
// The engine's defaults apply to everything this handler could change.

#include "cef/cef_base.h"

class CefKeyboardHandler : public virtual CefBaseRefCounted {};
