#include "kit/ui/window_view.h"

namespace ui {
std::unique_ptr<ViewBackend> CreateGtkBackend() { return nullptr; }
}  // namespace ui
