// Parsing of skin attribute values.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kit/ui/ui_types.h"

namespace ui {

int ParseInt(const std::wstring& value, int fallback = 0);
bool ParseBool(const std::wstring& value);
// "l,t,r,b"; missing parts are 0.
UiRect ParseRect(const std::wstring& value);
// "cx,cy"
UiSize ParseSize(const std::wstring& value);
// "#AARRGGBB", "#RRGGBB" (opaque) or a name of the theme's colour table; 0 when unknown.
UiColor ParseColor(const std::wstring& value);
// `name="value" other="v2"`, as class definitions and state attributes write them.
std::vector<std::pair<std::wstring, std::wstring>> ParseAttributeList(const std::wstring& list);
// An image attribute: "x.png" or "file='x.png' ..."; returns the file part.
std::wstring ParseImageFile(const std::wstring& value);

}  // namespace ui
