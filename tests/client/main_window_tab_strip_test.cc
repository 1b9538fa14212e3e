// The tab strip's layout: headers keep their width while they fit, shrink evenly to the
// minimum after that, and beyond it the strip overflows and scrolls by whole headers with
// the selected header, and the header the keyboard reaches, kept in view.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/browser/tab_strip_box.h"
#include "client/browser/tab_strip_layout.h"
#include "kit/ui/button.h"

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

// The arithmetic alone: a home header, `tabs` headers and the stretching trailing row.
TEST(TabStripLayout, WidthsOverflowAndScrollPosition) {
  const int min = TabStripBox::kMinTabWidth;
  const int outer = min + kMargin;  // a shrunk header with its margin
  struct Case {
    const char* name;
    int tabs;
    int strip_width;
    int first_shown;  // before
    int reveal;
    bool hide_second;  // header 2 hidden
    bool overflowing;
    int expected_first;
    int expected_width;  // of header 1
  };
  // 12 rows of headers in 728 pixels: from row 6 on the last six fill the strip.
  const Case cases[] = {
      {"all fit at their own width; the trailing row takes the rest", 2, 800, 0, -1, false, false, 0, kHeaderWidth},
      {"too narrow: the headers share the room evenly", 4, 600, 0, -1, false, false, 0,
       (600 - kHomeWidth - 5 * kMargin) / 4},
      {"a hidden header takes no room", 4, 600, 0, -1, true, false, 0, (600 - kHomeWidth - 4 * kMargin) / 3},
      {"overflow: the minimum width, scrolled nowhere", 11, 728, 0, -1, false, true, 0, min},
      {"a row beyond the right edge comes in, at the right edge", 11, 728, 0, 9, false, true, 4, min},
      {"a row left of the view comes in, at the left edge", 11, 728, 5, 2, false, true, 2, min},
      {"a row in view moves nothing", 11, 728, 3, 5, false, true, 3, min},
      {"a scroll position past the end is brought back", 11, 728, 10, -1, false, true, 6, min},
      {"no overflow, no scrolling", 2, 800, 3, 1, false, false, 0, kHeaderWidth},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TabStripLayoutInput input;
    input.strip_width = c.strip_width;
    input.min_tab_width = min;
    input.first_shown = c.first_shown;
    input.reveal = c.reveal;
    auto header = [](int width) {
      TabStripRow row;
      row.width = width;
      row.margin_right = kMargin;
      return row;
    };
    input.rows.push_back(header(kHomeWidth));
    for (int i = 0; i < c.tabs; ++i) input.rows.push_back(header(kHeaderWidth));
    if (c.hide_second) input.rows[2].visible = false;
    TabStripRow trailing;
    trailing.stretches = true;
    input.rows.push_back(trailing);

    const TabStripLayout layout = LayOutTabStrip(input);
    EXPECT_EQ(layout.overflowing, c.overflowing);
    EXPECT_EQ(layout.first_shown, c.expected_first);
    EXPECT_EQ(layout.spans[0].width, kHomeWidth) << "the home header keeps its width";
    EXPECT_EQ(layout.spans[1].width, c.expected_width);
    // Side by side from the scroll position; a hidden row takes no room.
    int x = 0;
    for (int i = 0; i < c.expected_first; ++i) x -= layout.spans[static_cast<size_t>(i)].width + kMargin;
    for (size_t i = 0; i + 1 < input.rows.size(); ++i) {
      if (!input.rows[i].visible) {
        EXPECT_EQ(layout.spans[i].width, 0);
        continue;
      }
      EXPECT_EQ(layout.spans[i].left, x) << "row " << i;
      x += layout.spans[i].width + kMargin;
    }
    const TabStripLayout::Span& tail = layout.spans.back();
    // What headers at their own width leave; nothing once they had to shrink.
    EXPECT_EQ(tail.width, c.expected_width == kHeaderWidth ? c.strip_width - x : 0) << "the trailing row";
    if (c.reveal >= 0 && c.overflowing) {
      const TabStripLayout::Span& shown = layout.spans[static_cast<size_t>(c.reveal)];
      EXPECT_GE(shown.left, 0);
      EXPECT_LE(shown.left + shown.width, c.strip_width) << "the revealed row is whole in view";
    }
    if (c.overflowing) {
      EXPECT_EQ(layout.last_first, 12 - c.strip_width / outer);
    }
  }
}

// The keyboard reaching a header out of view, or its close button, scrolls it into view.
TEST(TabStripLayout, AHeaderTheKeyboardReachesComesIntoView) {
  const int width = 728;
  Strip strip(11);
  auto* close = static_cast<ui::Box*>(strip.strip.GetItemAt(10))->Add(std::make_unique<ui::Button>());
  strip.LayOut(width);
  ASSERT_TRUE(strip.strip.IsOverflowing());
  ASSERT_GT(strip.Header(10).right, width) << "out of view to begin with";

  close->SendEvent(ui::kEventSetFocus);
  strip.LayOut(width);
  EXPECT_GE(strip.Header(10).left, 0);
  EXPECT_LE(strip.Header(10).right, width);

  strip.strip.GetItemAt(1)->SendEvent(ui::kEventSetFocus);
  strip.LayOut(width);
  EXPECT_EQ(strip.Header(1).left, 0);
  // Later layouts (a title, a resize) leave the strip where the keyboard took it.
  strip.LayOut(width);
  EXPECT_EQ(strip.strip.GetFirstShown(), 1);
}

}  // namespace
