// The UI thread's loop with GTK windows: the GLib main loop, with the kit's task queue as
// one of its sources, so posted tasks and GTK events share one thread.
#pragma once

#include <memory>

#include "kit/base/message_loop.h"

namespace ui {

std::unique_ptr<nbase::LoopRunner> CreateGlibLoopRunner();

}  // namespace ui
