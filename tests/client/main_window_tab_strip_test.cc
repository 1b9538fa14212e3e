// The tab strip's layout: headers keep their width while they fit, shrink evenly to the
// minimum after that, and beyond it the strip overflows and scrolls by whole headers with
// the selected header kept in view.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/browser/tab_strip_box.h"

namespace {

constexpr int kHeaderWidth = 190;  // the skin's header width
constexpr int kHomeWidth = 42;
constexpr int kMargin = 2;  // right margin of every header

// A strip with a home header, `tabs` further headers and the stretching trailing element.
struct Strip {
  explicit Strip(int tabs) {
    AddHeader(kHomeWidth);
    for (int i = 0; i < tabs; ++i) AddHeader(kHeaderWidth);
    strip.Add(std::make_unique<ui::Control>());  // the trailing element: stretches
    strip.SetOverflowCallback([this](bool overflowing) { overflow_reports.push_back(overflowing); });
  }
  void AddHeader(int width) {
    auto header = std::make_unique<ui::ListContainerElement>();
    header->SetFixedWidth(width, false);
    header->SetMargin(ui::UiRect{0, 0, kMargin, 0}, false);
    strip.Add(std::move(header));
  }
  void LayOut(int width) { strip.SetPos(ui::UiRect{0, 0, width, 40}); }
  ui::UiRect Header(int index) const { return strip.GetItemAt(static_cast<size_t>(index))->GetPos(); }
  int Count() const { return static_cast<int>(strip.GetCount()) - 1; }

  TabStripBox strip;
  std::vector<bool> overflow_reports;
};

TEST(TabStripLayout, HeadersKeepTheirWidthThenShrinkThenOverflow) {
  struct Case {
    const char* name;
    int tabs;
    int strip_width;
    int expected_width;  // of every header but the home one
    bool overflowing;
  };
  const int min = TabStripBox::kMinTabWidth;
  const Case cases[] = {
      {"one tab at its own width", 1, 800, kHeaderWidth, false},
      {"exactly fitting", 3, kHomeWidth + 3 * kHeaderWidth + 4 * kMargin, kHeaderWidth, false},
      {"one pixel short: all shrink evenly", 3, kHomeWidth + 3 * kHeaderWidth + 4 * kMargin - 3, kHeaderWidth - 1,
       false},
      {"shrunk to the minimum exactly", 5, kHomeWidth + 5 * min + 6 * kMargin, min, false},
      {"beyond the minimum: overflow", 10, 728, min, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Strip strip(c.tabs);
    strip.LayOut(c.strip_width);
    EXPECT_EQ(strip.strip.IsOverflowing(), c.overflowing);
    EXPECT_EQ(strip.Header(0).Width(), kHomeWidth) << "the home tab keeps its width";
    for (int i = 1; i < strip.Count(); ++i) EXPECT_EQ(strip.Header(i).Width(), c.expected_width) << "header " << i;
    // Side by side, in order, from the strip's left edge.
    EXPECT_EQ(strip.Header(0).left, 0);
    for (int i = 1; i < strip.Count(); ++i) EXPECT_EQ(strip.Header(i).left, strip.Header(i - 1).right + kMargin);
    EXPECT_EQ(strip.overflow_reports, c.overflowing ? std::vector<bool>{true} : std::vector<bool>{});
  }
}

TEST(TabStripLayout, OverflowingStripScrollsByHeadersAndRevealsTheSelection) {
  const int min_outer = TabStripBox::kMinTabWidth + kMargin;
  const int width = 728;
  const int shown_at_end = width / min_outer;
  Strip strip(11);  // twelve tabs with the home tab
  strip.LayOut(width);
  ASSERT_TRUE(strip.strip.IsOverflowing());
  EXPECT_FALSE(strip.strip.CanScrollBack());
  EXPECT_TRUE(strip.strip.CanScrollOn());

  // On by one header: header 1 now stands at the left edge, and the strip can go back.
  EXPECT_TRUE(strip.strip.ScrollBy(1));
  strip.LayOut(width);
  EXPECT_TRUE(strip.strip.CanScrollBack());
  EXPECT_EQ(strip.overflow_reports.size(), 2u) << "the way back opened: reported";
  EXPECT_EQ(strip.Header(1).left, 0);
  EXPECT_LT(strip.Header(0).right, 0) << "the home tab is out of view, left";
  // Scrolling stops where the last headers fill the strip.
  EXPECT_TRUE(strip.strip.ScrollBy(100));
  strip.LayOut(width);
  const int last_first = 12 - shown_at_end;
  EXPECT_EQ(strip.strip.GetFirstShown(), last_first);
  EXPECT_LE(strip.Header(11).right, width);
  EXPECT_FALSE(strip.strip.CanScrollOn());
  EXPECT_FALSE(strip.strip.ScrollBy(1));

  // Selecting a header out of view brings it in, whatever the scroll position was.
  strip.strip.SelectItem(0, false);
  strip.strip.RevealSelection();
  strip.LayOut(width);
  EXPECT_EQ(strip.strip.GetFirstShown(), 0);
  EXPECT_EQ(strip.Header(0).left, 0);
  strip.strip.SelectItem(9, false);
  strip.strip.RevealSelection();
  strip.LayOut(width);
  EXPECT_GE(strip.Header(9).left, 0);
  EXPECT_LE(strip.Header(9).right, width);
  // A layout for another reason (a resize, a title) keeps the user's own scrolling.
  EXPECT_TRUE(strip.strip.ScrollBy(-3));
  strip.LayOut(width);
  const int first = strip.strip.GetFirstShown();
  strip.LayOut(width);
  EXPECT_EQ(strip.strip.GetFirstShown(), first);

  // A narrower strip (the scroll buttons appearing beside it) keeps a header in view that
  // was in view; one the user scrolled away from stays out of view.
  strip.strip.SelectItem(11, false);
  strip.strip.RevealSelection();
  strip.LayOut(width);
  ASSERT_LE(strip.Header(11).right, width);
  strip.LayOut(width - 150);
  EXPECT_LE(strip.Header(11).right, width - 150) << "the selected last header, cut by the narrower strip";
  EXPECT_GE(strip.Header(11).left, 0);
  EXPECT_TRUE(strip.strip.ScrollBy(-6));
  strip.LayOut(width - 150);
  const int scrolled = strip.strip.GetFirstShown();
  strip.LayOut(width - 300);
  EXPECT_EQ(strip.strip.GetFirstShown(), scrolled);

  // Closing tabs until they fit again ends the overflow and the scrolling.
  while (strip.Count() > 4) strip.strip.Remove(strip.strip.GetItemAt(1));
  strip.LayOut(width);
  EXPECT_FALSE(strip.strip.IsOverflowing());
  EXPECT_EQ(strip.Header(0).left, 0);
  ASSERT_FALSE(strip.overflow_reports.empty());
  EXPECT_TRUE(strip.overflow_reports.front());
  EXPECT_FALSE(strip.overflow_reports.back());
}

}  // namespace
