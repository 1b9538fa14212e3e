/*
 * Lays out a select's options as fixed-height rows beside the anchor, paints them with cairo and
 * pango into a BGRA buffer sent to the render handler as PET_POPUP, and turns the owner's input
 * into WebKitOptionMenu calls. highlighted_ is mirrored into the menu with select_item as it
 * moves. closed_ makes sure the WebKit menu is closed only once, whichever side closes first, and
 * reported_ makes sure the owner hears of the closing once. Show is called after construction.
 * Close can come from the page's close signal, from input, or from outside.
 */
#include "cef/internal/offscreen_popup.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <string>

#include "cef/internal/browser_impl.h"

namespace cef_internal {
namespace {

// Layout and hit testing both assume rows exactly this tall.
constexpr int kItemHeight = 24;
constexpr int kPadding = 6;
constexpr int kMinWidth = 120;

// False for an index past the end (null item), a disabled item or a group label.
bool Selectable(WebKitOptionMenu* menu, int index) {
  WebKitOptionMenuItem* item = webkit_option_menu_get_item(menu, static_cast<guint>(index));
  return item && webkit_option_menu_item_is_enabled(item) && !webkit_option_menu_item_is_group_label(item);
}

}  // namespace

OffscreenPopup::OffscreenPopup(BrowserImpl* browser, WebKitOptionMenu* menu, const GdkRectangle& anchor,
                               int view_width, int view_height)
    : browser_(browser), menu_(RefObject(menu)) {
  const int count = static_cast<int>(webkit_option_menu_get_n_items(menu));
  // An empty menu still gets one row. Five items give a list 120 px tall.
  const int height = std::max(1, count) * kItemHeight;
  const int width = std::max(anchor.width, kMinWidth);
  int y = anchor.y + anchor.height;
  // The list moves above the anchor only when it fits there. Otherwise it stays below, even past
  // the view's edge. For example, an anchor at y 500, height 20, in a 600 px view with five items
  // gives 520 + 120 > 600 and 500 - 120 = 380, so y is 380.
  if (y + height > view_height && anchor.y - height >= 0) y = anchor.y - height;
  // The right edge is kept inside the view. With view width 300, width 150 and anchor x 200, x
  // becomes 150. A list wider than the view starts at 0.
  int x = std::min(anchor.x, std::max(0, view_width - width));
  rect_ = CefRect(x, y, width, height);
  // The last selected item wins, and highlighted_ stays -1 when none is selected.
  for (int i = 0; i < count; ++i) {
    if (webkit_option_menu_item_is_selected(webkit_option_menu_get_item(menu, static_cast<guint>(i)))) highlighted_ = i;
  }
  initial_ = highlighted_;
  // closed_ is set before Close, so Close does not call webkit_option_menu_close back on a menu
  // that is already closing.
  g_signal_connect(menu, "close", G_CALLBACK(+[](WebKitOptionMenu*, gpointer self) {
                     auto* popup = static_cast<OffscreenPopup*>(self);
                     if (popup->closed_) return;
                     // The page closed the list: nothing to tell the menu.
                     popup->closed_ = true;
                     popup->Close();
                   }), this);
}

OffscreenPopup::~OffscreenPopup() {
  // The handler is removed first, so a close signal raised by closing the menu cannot reach the
  // object being destroyed. The owner is not told here.
  g_signal_handlers_disconnect_by_data(menu_.get(), this);
  if (!closed_) {
    closed_ = true;
    webkit_option_menu_close(menu_.get());
  }
}

void OffscreenPopup::Show() {
  CEF_CHECK_THREAD(thread_checker_);
  auto handler = browser_->RenderHandler();
  if (!handler) return;
  handler->OnPopupSize(browser_, rect_);
  handler->OnPopupShow(browser_, true);
  Paint();
}

void OffscreenPopup::Close() {
  CEF_CHECK_THREAD(thread_checker_);
  if (!closed_) {
    closed_ = true;
    webkit_option_menu_close(menu_.get());
  }
  if (reported_) return;
  reported_ = true;
  if (auto handler = browser_->RenderHandler()) handler->OnPopupShow(browser_, false);
  browser_->OnPopupClosed();
}

void OffscreenPopup::Cancel() {
  // Closing the menu takes the item it shows as chosen: it shows the first one again.
  if (initial_ >= 0 && !closed_) webkit_option_menu_select_item(menu_.get(), static_cast<guint>(initial_));
  Close();
}

int OffscreenPopup::ItemAt(int x, int y) const {
  if (x < rect_.x || x >= rect_.x + rect_.width || y < rect_.y || y >= rect_.y + rect_.height) return -1;
  return (y - rect_.y) / kItemHeight;
}

void OffscreenPopup::Highlight(int index) {
  // The same row, a negative index or an unselectable row changes nothing and causes no repaint.
  if (index == highlighted_ || index < 0 || !Selectable(menu_.get(), index)) return;
  highlighted_ = index;
  webkit_option_menu_select_item(menu_.get(), static_cast<guint>(index));
  Paint();
}

bool OffscreenPopup::MouseMove(int x, int y) {
  CEF_CHECK_THREAD(thread_checker_);
  const int index = ItemAt(x, y);
  // Moves outside the list return false, so the page keeps getting them.
  if (index < 0) return false;
  Highlight(index);
  return true;
}

bool OffscreenPopup::MouseClick(int x, int y, bool mouse_up) {
  CEF_CHECK_THREAD(thread_checker_);
  const int index = ItemAt(x, y);
  if (index < 0) {
    // A press elsewhere closes the list unchanged; the page sees nothing of it.
    if (!mouse_up) Cancel();
    return true;
  }
  // A press on a row is only swallowed. A release on a disabled row or group label leaves the list
  // open.
  if (mouse_up && Selectable(menu_.get(), index)) {
    webkit_option_menu_activate_item(menu_.get(), static_cast<guint>(index));
    Close();
  }
  return true;
}

bool OffscreenPopup::Key(guint keyval) {
  CEF_CHECK_THREAD(thread_checker_);
  const int count = static_cast<int>(webkit_option_menu_get_n_items(menu_.get()));
  int step = 0;
  switch (keyval) {
    case GDK_KEY_Escape:
      Cancel();
      return true;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_space:
      // With nothing highlighted, Return only closes the list.
      if (highlighted_ >= 0) webkit_option_menu_activate_item(menu_.get(), static_cast<guint>(highlighted_));
      Close();
      return true;
    case GDK_KEY_Up: step = -1; break;
    case GDK_KEY_Down: step = 1; break;
    default: return true;  // the list has the keyboard while it is open
  }
  // The search skips unselectable rows and stops at either end without wrapping. From -1, Down
  // starts at row 0, while Up does not search at all.
  for (int i = highlighted_ + step; i >= 0 && i < count; i += step) {
    if (Selectable(menu_.get(), i)) {
      Highlight(i);
      break;
    }
  }
  return true;
}

void OffscreenPopup::Paint() {
  auto handler = browser_->RenderHandler();
  // Nothing is painted once the menu is closed.
  if (!handler || closed_) return;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, rect_.width, rect_.height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string("Sans 10");
  pango_layout_set_font_description(layout, font);
  // The text is limited to the row width minus both paddings and ellipsized at the end.
  pango_layout_set_width(layout, (rect_.width - 2 * kPadding) * PANGO_SCALE);
  pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
  const int count = static_cast<int>(webkit_option_menu_get_n_items(menu_.get()));
  for (int i = 0; i < count; ++i) {
    WebKitOptionMenuItem* item = webkit_option_menu_get_item(menu_.get(), static_cast<guint>(i));
    const int top = i * kItemHeight;
    if (i == highlighted_) {
      cairo_set_source_rgb(cr, 0x33 / 255.0, 0x7a / 255.0, 0xcc / 255.0);
      cairo_rectangle(cr, 0, top, rect_.width, kItemHeight);
      cairo_fill(cr);
    }
    const bool enabled = webkit_option_menu_item_is_enabled(item);
    if (i == highlighted_) {
      cairo_set_source_rgb(cr, 1, 1, 1);
    } else if (enabled) {
      cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    } else {
      cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
    }
    const char* label = webkit_option_menu_item_get_label(item);
    // Options inside a group are indented 12 px.
    const int indent = webkit_option_menu_item_is_group_child(item) ? kPadding * 2 : 0;
    pango_layout_set_text(layout, label ? label : "", -1);
    int text_height = 0;
    pango_layout_get_pixel_size(layout, nullptr, &text_height);
    // The text is centred vertically in its 24 px row.
    cairo_move_to(cr, kPadding + indent, top + (kItemHeight - text_height) / 2.0);
    pango_cairo_show_layout(cr, layout);
  }
  cairo_set_source_rgb(cr, 0.55, 0.55, 0.55);
  cairo_set_line_width(cr, 1);
  // The half-pixel offset puts the 1 px border on whole pixels.
  cairo_rectangle(cr, 0.5, 0.5, rect_.width - 1, rect_.height - 1);
  cairo_stroke(cr);
  pango_font_description_free(font);
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  // Cairo's ARGB32 is BGRA in memory on this byte order, rows possibly padded.
  const int stride = cairo_image_surface_get_stride(surface);
  // The handler gets tightly packed rows of width * 4 bytes, so any stride padding is dropped
  // while copying.
  std::vector<unsigned char> pixels(static_cast<size_t>(rect_.width) * rect_.height * 4);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  for (int y = 0; y < rect_.height; ++y) {
    std::copy_n(data + static_cast<size_t>(y) * stride, static_cast<size_t>(rect_.width) * 4,
                pixels.data() + static_cast<size_t>(y) * rect_.width * 4);
  }
  cairo_surface_destroy(surface);
  handler->OnPaint(browser_, PET_POPUP, {CefRect(0, 0, rect_.width, rect_.height)}, pixels.data(), rect_.width,
                   rect_.height);
}

}  // namespace cef_internal
