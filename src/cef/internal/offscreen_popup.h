#pragma once
// The drop-down list of a page's <select> in a browser rendered off screen: drawn here
// into a picture of its own (PET_POPUP) at its place in the view, and driven by the
// owner's input while it is open. Made and used on the engine's UI thread only (checked).

#include <webkit2/webkit2.h>

#include <vector>

#include "cef/cef_types.h"
#include "cef/internal/thread_check.h"
#include "platform/glib_ptr.h"

namespace cef_internal {

class BrowserImpl;

class OffscreenPopup {
 public:
  // `anchor` is the <select>'s rectangle in the view; the list opens below it, or above
  // when the view has no room below.
  OffscreenPopup(BrowserImpl* browser, WebKitOptionMenu* menu, const GdkRectangle& anchor, int view_width,
                 int view_height);
  ~OffscreenPopup();

  const CefRect& rect() const { return rect_; }
  // Tells the render handler where the list is and paints it.
  void Show();
  // Input while the list is open; true when the list took it. A press outside closes it.
  bool MouseMove(int x, int y);
  bool MouseClick(int x, int y, bool mouse_up);
  bool Key(guint keyval);
  // The page (or the owner) closed the list.
  void Close();

 private:
  // Closes the list leaving the page's choice as it was.
  void Cancel();
  int ItemAt(int x, int y) const;
  void Highlight(int index);
  void Paint();

  ThreadChecker thread_checker_;
  BrowserImpl* browser_;
  GObjectPtr<WebKitOptionMenu> menu_;
  CefRect rect_;
  int highlighted_ = -1;
  int initial_ = -1;  // the page's choice when the list opened
  bool closed_ = false;    // the menu has been told, or told us
  bool reported_ = false;  // the owner has been told
};

}  // namespace cef_internal
