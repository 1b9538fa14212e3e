// A frame of a window asked for now: once it is painted and on the X server, what the
// window had queued before it is drawn too (a screenshot shows it, a request on the
// window has reached the server). Waited for with PumpUntil (pump.h).
#pragma once

#include <gtk/gtk.h>

namespace test_support {

class NextFrame {
 public:
  // `widget`: any widget of the window.
  explicit NextFrame(GtkWidget* widget);
  ~NextFrame();
  NextFrame(const NextFrame&) = delete;
  NextFrame& operator=(const NextFrame&) = delete;

  bool Painted();

 private:
  GdkFrameClock* clock_ = nullptr;
  gulong handler_ = 0;
  bool painted_ = false;
  bool synced_ = false;
};

}  // namespace test_support
