// ListBox: a vertical list whose ListContainerElement rows can be selected one at a time.
// A row is an HBox that takes clicks; clicking it selects it (kEventSelect on the row and
// on the list, with the index as wParam).
#pragma once

#include "kit/ui/box.h"

namespace ui {

class ListContainerElement : public HBox {
 public:
  ListContainerElement();
  std::wstring GetType() const override { return L"ListContainerElement"; }
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  bool IsClickable() const override { return true; }
  bool Activate(UiPoint mouse = {}) override;

  bool IsSelected() const { return selected_; }
  // Selects the row in its list (unselecting the others).
  void Selected(bool selected, bool trigger = true);
  UiColor GetSelectedColor() const { return selected_color_; }

 private:
  friend class ListBox;
  bool selected_ = false;
  UiColor selected_color_ = 0;
};

class ListBox : public VBox {
 public:
  std::wstring GetType() const override { return L"ListBox"; }
  int GetCurSel() const;
  // Selects the row `index` (-1: none). `trigger` raises kEventSelect.
  bool SelectItem(int index, bool trigger = true);
};

}  // namespace ui
