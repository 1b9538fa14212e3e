// A clickable label. A button named "closebtn", "minbtn", "maxbtn" or "restorebtn" also
// does its window's job when the click reaches the window (WindowImplBase).
#pragma once

#include "kit/ui/label.h"

namespace ui {

class Button : public Label {
 public:
  Button();
  std::wstring GetType() const override { return L"Button"; }
  bool IsClickable() const override { return true; }
};

}  // namespace ui
