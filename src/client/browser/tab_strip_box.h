#pragma once

#include <functional>

#include "kit/ui/list_box.h"

// The main window's tab strip: a list box whose rows (the tab headers, then one trailing
// element) stand side by side. Headers keep their own width while they all fit; after that
// the headers that may shrink share the strip's width evenly down to kMinTabWidth; beyond
// that the strip overflows: the headers keep that minimum and the strip shows a window of
// them that scrolls by whole headers (tab_strip_layout.h), the selected header always
// brought into view, and so is a header (or its close button) that takes the keyboard
// focus: the keyboard never rests on a tab the user cannot see. UI thread only.
class TabStripBox : public ui::ListBox {
 public:
  // The narrowest header: icon, three or four characters of the title and the close button.
  static constexpr int kMinTabWidth = 108;

  TabStripBox();

  std::wstring GetType() const override { return L"TabStripBox"; }
  void SetPos(const ui::UiRect& pos) override;

  // Whether the headers no longer fit even at their minimum width.
  bool IsOverflowing() const { return overflowing_; }
  // Called after a layout that changed IsOverflowing(), CanScrollBack() or CanScrollOn().
  void SetOverflowCallback(std::function<void(bool overflowing)> callback) { on_overflow_ = std::move(callback); }

  // Scrolls by whole headers (negative: towards the first tab); false when it cannot move.
  bool ScrollBy(int headers);
  bool CanScrollBack() const { return overflowing_ && first_shown_ > 0; }
  bool CanScrollOn() const { return overflowing_ && first_shown_ < last_first_; }
  // Lays the strip out again so that the selected header is in view.
  void RevealSelection();
  // Index of the first header in view.
  int GetFirstShown() const { return first_shown_; }

 private:
  // Brings the row holding `control` into view at the next layout.
  void RevealRowOf(const ui::Control* control);

  bool overflowing_ = false;
  int first_shown_ = 0;   // the scroll position, in headers
  int last_first_ = 0;    // the largest useful scroll position of the last layout
  int revealed_sel_ = -1; // the selection the last layout brought into view
  bool reveal_ = true;
  int reveal_row_ = -1;            // the row the keyboard focus has just reached
  int laid_out_width_ = -1;        // the strip width of the last layout
  bool selection_in_view_ = false; // whether the last layout showed the selected header whole
  bool could_scroll_back_ = false;
  bool could_scroll_on_ = false;
  std::function<void(bool)> on_overflow_;
};
