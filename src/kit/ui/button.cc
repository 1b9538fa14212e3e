/*
 * Gives each new button the hand cursor and align set to center.
 */
#include "kit/ui/button.h"

namespace ui {

Button::Button() {
  SetAttribute(L"cursortype", L"hand");
  SetAttribute(L"align", L"center");
}

}  // namespace ui
