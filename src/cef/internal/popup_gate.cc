#include "cef/internal/popup_gate.h"

namespace cef_internal {

PopupGate::Decision PopupGate::Decide(bool web_app_page, bool user_gesture) {
  Decision decision;
  if (web_app_page) {
    decision.open = true;
    return decision;
  }
  // A script opens as many windows as it likes inside one gesture: the first takes it.
  if (user_gesture && gesture_) {
    gesture_ = false;
    decision.open = true;
    return decision;
  }
  decision.log_refusal = !refusal_logged_;
  refusal_logged_ = true;
  return decision;
}

}  // namespace cef_internal
