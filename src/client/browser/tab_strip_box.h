#pragma once

#include "kit/ui/list_box.h"

// The main window's tab strip: a list box whose rows stand side by side. Each row takes
// its fixed width (within its minimum and maximum); rows that stretch share what is left.
class TabStripBox : public ui::ListBox {
 public:
  std::wstring GetType() const override { return L"TabStripBox"; }
  void SetPos(const ui::UiRect& pos) override;
  ui::UiSize EstimateSize(ui::UiSize available) override;
};
