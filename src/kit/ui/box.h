// Containers. Box lays its children over each other (each in the whole inner rectangle,
// placed by its size and alignment); VBox stacks them top to bottom, HBox left to right,
// sharing what fixed and auto sizes leave among the stretching ones. TabBox shows one
// child at a time. A box owns its children.
#pragma once

#include <memory>
#include <vector>

#include "kit/ui/control.h"

namespace ui {

// Width of the bar a scrolled box draws at its right edge.
constexpr int kScrollBarWidth = 6;

class Box : public Control {
 public:
  std::wstring GetType() const override { return L"Box"; }
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  Control* FindSubControl(const std::wstring& name) override;
  void SetPos(const UiRect& pos) override;
  UiSize EstimateSize(UiSize available) override;

  size_t GetCount() const { return items_.size(); }
  Control* GetItemAt(size_t index) const { return index < items_.size() ? items_[index].get() : nullptr; }
  int GetItemIndex(const Control* item) const;
  // Adds and takes ownership; returns the control (null for a null argument).
  virtual Control* Add(std::unique_ptr<Control> item);
  virtual Control* AddAt(std::unique_ptr<Control> item, size_t index);
  // Destroys the child.
  virtual bool Remove(Control* item);
  virtual void RemoveAll();
  // Takes the child out without destroying it.
  std::unique_ptr<Control> Detach(Control* item);

  // Vertical scrolling ("vscrollbar"): a VBox whose children need more height than it
  // has lays them out at their own heights and shows the part at the scroll position.
  bool IsVScrollEnabled() const { return vscroll_; }
  void EnableVScroll(bool enable);
  int GetScrollRange() const { return scroll_range_; }  // 0: everything fits
  int GetScrollPos() const { return scroll_y_; }
  void SetScrollPos(int y);
  // Scrolls by `dy` pixels; false when already at that end.
  bool ScrollBy(int dy);

  const UiRect& GetPadding() const { return padding_; }
  void SetPadding(const UiRect& padding, bool need_scale = true);
  int GetChildMargin() const { return child_margin_; }

 protected:
  void SetOwner(Box* parent, Window* window) override;
  void NotifyVisibilityChanged() override;
  // The inner rectangle, after padding.
  UiRect InnerRect(const UiRect& pos) const;
  // Places one child in `area` by its margins, size and alignment.
  void PlaceFloating(Control* child, const UiRect& area);

  std::vector<std::unique_ptr<Control>> items_;
  bool vscroll_ = false;
  int scroll_y_ = 0;
  int scroll_range_ = 0;

 private:
  UiRect padding_;
  int child_margin_ = 0;
};

class VBox : public Box {
 public:
  std::wstring GetType() const override { return L"VBox"; }
  void SetPos(const UiRect& pos) override;
  UiSize EstimateSize(UiSize available) override;
};

class HBox : public Box {
 public:
  std::wstring GetType() const override { return L"HBox"; }
  void SetPos(const UiRect& pos) override;
  UiSize EstimateSize(UiSize available) override;
};

class TabBox : public Box {
 public:
  std::wstring GetType() const override { return L"TabBox"; }
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  Control* Add(std::unique_ptr<Control> item) override;
  Control* AddAt(std::unique_ptr<Control> item, size_t index) override;
  bool Remove(Control* item) override;

  int GetCurSel() const { return cur_sel_; }
  // Shows the page `index` and hides the others; false for an index out of range.
  bool SelectItem(int index);
  bool SelectItem(Control* item) { return SelectItem(GetItemIndex(item)); }

 private:
  void ShowSelected();
  int cur_sel_ = -1;
  int initial_sel_ = 0;
};

}  // namespace ui
