/*
 * Lookups for mouse handling with no state kept: TargetAt and CursorNameUnder each walk from the
 * hit control up through its parents, and EdgeAt classifies a point against the skin's resize band
 * by the window's size.
 */
#include "kit/ui/gtk/gtk_hit_test.h"

#include <string>

#include "kit/ui/control.h"
#include "kit/ui/window.h"

namespace ui {

// `under` gets the hit control even when nothing clickable is found.
Control* TargetAt(Window& window, UiPoint p, Control** under) {
  Control* hit = window.FindControlAt(p);
  if (under) *under = hit;
  for (Control* c = hit; c; c = c->GetParent()) {
    // The nearest clickable ancestor decides: a disabled one yields null, so its enabled parents
    // never get the click.
    if (c->IsClickable()) return c->IsEffectivelyEnabled() ? c : nullptr;
  }
  return nullptr;
}

bool EdgeAt(const UiRect& band, int width, int height, int x, int y, GdkWindowEdge* edge) {
  // A band with no positive side means the window has no resize band.
  if (band.left <= 0 && band.top <= 0 && band.right <= 0 && band.bottom <= 0) return false;
  // Example: band {4, 4, 4, 4}, a 200x100 window, point (198, 2): 198 >= 196 is right and 2 < 4 is
  // top, so corners come first and NORTH_EAST wins.
  const bool left = x < band.left, right = x >= width - band.right;
  const bool top = y < band.top, bottom = y >= height - band.bottom;
  if (top && left) *edge = GDK_WINDOW_EDGE_NORTH_WEST;
  else if (top && right) *edge = GDK_WINDOW_EDGE_NORTH_EAST;
  else if (bottom && left) *edge = GDK_WINDOW_EDGE_SOUTH_WEST;
  else if (bottom && right) *edge = GDK_WINDOW_EDGE_SOUTH_EAST;
  else if (top) *edge = GDK_WINDOW_EDGE_NORTH;
  else if (bottom) *edge = GDK_WINDOW_EDGE_SOUTH;
  else if (left) *edge = GDK_WINDOW_EDGE_WEST;
  else if (right) *edge = GDK_WINDOW_EDGE_EAST;
  else return false;
  return true;
}

const char* EdgeCursorName(GdkWindowEdge edge) {
  switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST: return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST: return "ne-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST: return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST: return "se-resize";
    case GDK_WINDOW_EDGE_NORTH: return "n-resize";
    case GDK_WINDOW_EDGE_SOUTH: return "s-resize";
    case GDK_WINDOW_EDGE_WEST: return "w-resize";
    // Only EAST is left for the default.
    default: return "e-resize";
  }
}

// The skin names cursors as Windows does; the nearest control that names one decides.
const char* CursorNameUnder(Control* under) {
  std::wstring type = L"arrow";
  for (Control* c = under; c; c = c->GetParent()) {
    if (c->GetCursorType() != L"arrow") {
      type = c->GetCursorType();
      break;
    }
  }
  // Only hand and ibeam have GDK names here; any other type shows the default cursor.
  return type == L"hand" ? "pointer" : type == L"ibeam" ? "text" : "default";
}

}  // namespace ui
