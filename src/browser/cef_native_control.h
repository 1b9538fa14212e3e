#pragma once
// The windowed browser control: the browser's widget lives inside the kit window, kept
// over the control's rectangle. In a window without a native view (headless kit) the
// browser runs without being shown.

#include "browser/cef_control_base.h"

namespace ui_comp {

class CefNativeControl : public CefControlBase {
 public:
  CefNativeControl() = default;
  ~CefNativeControl() override;

  void SetPos(const ui::UiRect& rect) override;

  // Opens the web inspector in a window of its own; always true.
  bool OpenDevTools(ui::Control* view) override;
  void CreateBrowserInstance() override;

 protected:
  void SetOwner(ui::Box* parent, ui::Window* window) override;
  void OnVisibilityChanged() override;
  // The kit focus: the web view takes (or gives up) the keyboard focus.
  void HandleEvent(const ui::EventArgs& args) override;

 private:
  // Moves the browser widget into the kit window over the control (or shrinks it to
  // nothing while the control is hidden).
  void PlaceBrowserWindow();
};

}  // namespace ui_comp
