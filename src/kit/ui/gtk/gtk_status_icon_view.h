// The GTK view of a tray icon: a GtkStatusIcon (XEmbed tray protocol).
#pragma once

#include <memory>

#include "kit/ui/window_view.h"

namespace ui {

std::unique_ptr<StatusIconView> CreateGtkStatusIconView(StatusIcon& icon);

}  // namespace ui
