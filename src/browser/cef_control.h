#pragma once
// The windowless browser control: the browser renders off screen, the control keeps its
// last picture (and that of an open drop-down) and paints it on a canvas of its own over
// its place in the kit window; the canvas's mouse, keyboard, focus and input-method
// input goes to the browser. Kit UI thread only. In a window without a native view
// (headless kit) the control keeps the pictures but shows nothing.

#include <vector>

#include "browser/cef_control_base.h"

typedef struct _GtkIMContext GtkIMContext;
typedef union _GdkEvent GdkEvent;
typedef struct _cairo cairo_t;

namespace ui_comp {

class CefControl : public CefControlBase {
 public:
  // One picture: 32-bit BGRA pixels, rows top to bottom.
  struct MemoryBitmap {
    std::vector<unsigned char> pixels;
    int width = 0;
    int height = 0;
    bool valid = false;
    void Create(int w, int h);
    void Free();
  };

  CefControl() = default;
  ~CefControl() override;

  void SetPos(const ui::UiRect& rect) override;

  // Shows the developer tools of this browser inside `view`, another windowless control;
  // always true.
  bool OpenDevTools(ui::Control* view) override;
  void CreateBrowserInstance() override;

  // What the control shows: the page picture with the drop-down over it.
  void Paint(cairo_t* cr);
  const MemoryBitmap& view_bitmap() const { return view_bitmap_; }
  const CefRect& popup_rect() const { return popup_rect_; }

  // --- BrowserHandler::HandlerDelegate ---
  void OnPaint(CefRefPtr<CefBrowser> browser, CefRenderHandler::PaintElementType type,
               const CefRenderHandler::RectList& dirty_rects, const std::string* buffer, int width,
               int height) override;
  void OnPopupShow(CefRefPtr<CefBrowser> browser, bool show) override;
  void OnPopupSize(CefRefPtr<CefBrowser> browser, const CefRect& rect) override;

 protected:
  void SetOwner(ui::Box* parent, ui::Window* window) override;
  void OnVisibilityChanged() override;
  // The kit's focus: the page takes or loses the keyboard with it.
  void HandleEvent(const ui::EventArgs& args) override;
  void PrepareHandler() override;

 private:
  // Puts the canvas over the control's place in the kit window.
  void PlaceCanvas();
  void DestroyCanvas();
  // The canvas's input, forwarded to the current browser. False: not taken.
  bool HandleInput(GdkEvent* event);
  // A key press (with the character it types) or release.
  void SendKey(GdkEvent* event, bool press);
  void OnImeCommit(const char* text);
  CefRefPtr<CefBrowserHost> Host();

  MemoryBitmap view_bitmap_;
  MemoryBitmap popup_bitmap_;
  CefRect popup_rect_;
  struct _GtkWidget* canvas_ = nullptr;  // owned reference
  GtkIMContext* im_context_ = nullptr;   // owned reference
  GdkEvent* key_in_filter_ = nullptr;    // the key press the input method is looking at
};

}  // namespace ui_comp
