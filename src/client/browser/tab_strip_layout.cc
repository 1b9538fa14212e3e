/*
 * Sizes the rows, then settles overflow and scroll, then places them: headers wider than the
 * minimum share whatever the fixed rows and all margins leave, a share below the minimum means
 * overflow, and placement starts left of zero by the rows scrolled past.
 */
#include "client/browser/tab_strip_layout.h"

#include <algorithm>

TabStripLayout LayOutTabStrip(const TabStripLayoutInput& input) {
  const std::vector<TabStripRow>& rows = input.rows;
  const int count = static_cast<int>(rows.size());
  const int min_width = input.min_tab_width;
  TabStripLayout out;
  out.spans.resize(rows.size());

  std::vector<int> widths(rows.size(), 0);
  int margins = 0;
  int fixed_total = 0;   // rows that never shrink (the home tab)
  int shrink_total = 0;  // rows that may shrink, at their own width
  int shrink_count = 0;
  int stretch_count = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    const TabStripRow& row = rows[i];
    if (!row.visible) continue;
    margins += row.margin_left + row.margin_right;
    if (row.stretches) {
      ++stretch_count;
      continue;
    }
    widths[i] = row.width;
    // A row exactly at the minimum counts as fixed, since it cannot shrink further.
    if (widths[i] > min_width) {
      shrink_total += widths[i];
      ++shrink_count;
    } else {
      fixed_total += widths[i];
    }
  }

  const int room_for_shrinking = input.strip_width - margins - fixed_total;
  if (shrink_count > 0 && shrink_total > room_for_shrinking) {
    // Example: strip 600, margins 20 and fixed 100 leave 480; four 200-wide headers get 120 each,
    // which fits a minimum of 108, but five would get 96 and overflow at 108.
    const int shared = room_for_shrinking / shrink_count;
    out.overflowing = shared < min_width;
    const int width = std::max(min_width, shared);
    for (size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].visible && !rows[i].stretches && widths[i] > min_width) widths[i] = width;
    }
  }

  // Widths with margins; 0 for hidden and stretching rows.
  std::vector<int> outer(rows.size(), 0);
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].visible && !rows[i].stretches) outer[i] = widths[i] + rows[i].margin_left + rows[i].margin_right;
  }
  if (out.overflowing) {
    // The smallest scroll position from which the last rows fill the strip.
    int tail = 0;
    out.last_first = count - 1;
    // Walks back from the last row while the tail still fits; last_first ends at that tail's
    // earliest row.
    for (int i = count - 1; i >= 0 && tail + outer[static_cast<size_t>(i)] <= input.strip_width; --i) {
      tail += outer[static_cast<size_t>(i)];
      out.last_first = i;
    }
    int first = input.first_shown;
    const int reveal = input.reveal;
    if (reveal >= 0 && reveal < count) {
      if (reveal < first) first = reveal;
      // A row before the window becomes its first; one beyond it drops rows from the front until
      // first through reveal fits.
      int span = 0;
      for (int i = first; i <= reveal; ++i) span += outer[static_cast<size_t>(i)];
      while (first < reveal && span > input.strip_width) span -= outer[static_cast<size_t>(first++)];
    }
    out.first_shown = std::max(0, std::min(first, out.last_first));
  }

  const int left_over = std::max(0, input.strip_width - margins - fixed_total - shrink_total);
  // While overflowing, left_over is already 0: the shrunk headers' own widths exceeded the room.
  const int stretch_width = out.overflowing || stretch_count == 0 ? 0 : left_over / stretch_count;
  int x = 0;
  for (int i = 0; i < out.first_shown; ++i) x -= outer[static_cast<size_t>(i)];
  for (size_t i = 0; i < rows.size(); ++i) {
    const TabStripRow& row = rows[i];
    if (!row.visible) continue;
    const int width = row.stretches ? std::max(row.min_width, std::min(row.max_width, stretch_width)) : widths[i];
    x += row.margin_left;
    out.spans[i] = TabStripLayout::Span{x, width};
    x += width + row.margin_right;
  }
  return out;
}
