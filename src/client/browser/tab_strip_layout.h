#pragma once

#include <vector>

// The arithmetic of the main window's tab strip, apart from its controls: which width each
// row gets, whether the headers overflow, how far the strip is scrolled and where each row
// then stands. Headers keep their own width while they all fit; after that the headers
// that may shrink (those wider than the minimum) share the strip's width evenly down to
// the minimum; beyond that the strip overflows and shows a window of the headers that
// scrolls by whole rows. A pure function, so its cases are a table.

struct TabStripRow {
  bool visible = true;
  // A row that fills what the headers leave (the strip's trailing element); it gets no
  // width while the strip overflows.
  bool stretches = false;
  // Its own width, within its minimum and maximum (rows that do not stretch).
  int width = 0;
  int min_width = 0;        // bounds of a stretching row
  int max_width = 9999999;
  int margin_left = 0;
  int margin_right = 0;
};

struct TabStripLayoutInput {
  int strip_width = 0;
  int min_tab_width = 0;
  std::vector<TabStripRow> rows;
  // The scroll position before this layout, in rows.
  int first_shown = 0;
  // The row to bring whole into view when the strip overflows (-1: none), moving the
  // scroll position as little as it takes.
  int reveal = -1;
};

struct TabStripLayout {
  bool overflowing = false;
  // The scroll position (0 unless overflowing) and the largest useful one: from there
  // the last rows fill the strip.
  int first_shown = 0;
  int last_first = 0;
  // Per row: its left edge (without its left margin) from the strip's inner left edge, and
  // its width; 0 and 0 for a hidden row.
  struct Span {
    int left = 0;
    int width = 0;
  };
  std::vector<Span> spans;
};

TabStripLayout LayOutTabStrip(const TabStripLayoutInput& input);
