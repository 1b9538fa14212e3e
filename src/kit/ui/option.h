// Option: a button that stays selected; options of one group (same window, same "group"
// name) select one at a time. CheckBox: an option without a group, toggled by a click.
// Selecting raises kEventSelect, unselecting kEventUnSelect (unless `trigger` is false).
#pragma once

#include "kit/ui/button.h"

namespace ui {

class Option : public Button {
 public:
  std::wstring GetType() const override { return L"Option"; }
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  bool Activate(UiPoint mouse = {}) override;

  bool IsSelected() const { return selected_; }
  virtual void Selected(bool selected, bool trigger = true);
  const std::wstring& GetGroup() const { return group_; }
  void SetGroup(const std::wstring& group) { group_ = group; }

  UiColor GetSelectedColor() const { return selected_color_; }
  UiColor GetSelectedTextColor() const { return selected_text_color_; }
  std::wstring GetSelectedImage(ControlState state) const;

 private:
  bool selected_ = false;
  std::wstring group_;
  UiColor selected_color_ = 0;
  UiColor selected_text_color_ = 0;
  std::wstring selected_images_[4];
};

class CheckBox : public Option {
 public:
  CheckBox() { SetAttribute(L"align", L"left"); }
  std::wstring GetType() const override { return L"CheckBox"; }
  bool Activate(UiPoint mouse = {}) override;
};

}  // namespace ui
