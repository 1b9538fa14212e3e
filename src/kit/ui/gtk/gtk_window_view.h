// The GTK 3 view of one kit window: a GtkWindow whose controls are drawn on a canvas by
// the painter, with real GtkEntry widgets over the edits. UI thread only.
#pragma once

#include <memory>

#include "kit/ui/window_view.h"

namespace ui {

std::unique_ptr<WindowView> NewGtkWindowView(Window& window);

}  // namespace ui
