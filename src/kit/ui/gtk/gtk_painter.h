// Draws a window's control tree (colours, images, texts, progress bars, check marks).
// Edits are real entries on top and are not drawn here.
#pragma once

#include <string>

#include "kit/ui/ui_types.h"
#include "kit/ui/window_view.h"

typedef struct _cairo cairo_t;

namespace ui {

class Window;

void PaintWindow(cairo_t* cr, Window& window);
UiSize MeasureTextWithPango(const std::wstring& text, const FontInfo& font, int max_width);

}  // namespace ui
