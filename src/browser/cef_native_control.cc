#include "browser/cef_native_control.h"

#include <gtk/gtk.h>

#include "browser/browser_threads.h"
#include "browser/kit_host_widget.h"
#include "cef/cef_native_window.h"
#include "kit/base/thread_manager.h"

namespace ui_comp {
namespace {

constexpr int kDevToolsWidth = 900;
constexpr int kDevToolsHeight = 700;

}  // namespace

CefNativeControl::~CefNativeControl() { TearDownBrowser(); }

void CefNativeControl::SetOwner(ui::Box* parent, ui::Window* window) {
  ui::Control::SetOwner(parent, window);
  if (!window) return;
  if (!browser_handler_) {
    InitBrowser();
    return;
  }
  browser_handler_->SetHostWindow(FindKitHostWidget(window));
  PlaceBrowserWindow();
}

void CefNativeControl::CreateBrowserInstance() {
  if (!browser_handler_ || browser_handler_->GetBrowser()) return;
  CefWindowInfo window_info;
  // Before the first layout the control has no place yet; the browser joins the window
  // once it has one (SyncWindowPos, SetPos), never at a size of its own choosing.
  const CefRect bounds = ToCefRect(GetPos());
  window_info.SetAsChild(bounds.IsEmpty() ? nullptr : browser_handler_->GetHostWindow(), bounds);
  CefBrowserSettings settings;
  CefBrowserHost::CreateBrowser(window_info, browser_handler_.get(), CefString(), settings, nullptr, nullptr);
}

void CefNativeControl::SetPos(const ui::UiRect& rect) {
  ui::Control::SetPos(rect);
  PlaceBrowserWindow();
}

void CefNativeControl::OnVisibilityChanged() { PlaceBrowserWindow(); }

void CefNativeControl::PlaceBrowserWindow() {
  CefWindowHandle widget = GetBrowserWindow();
  if (!widget) return;
  if (browser_handler_) {
    if (CefWindowHandle host = FindKitHostWidget(GetWindow())) browser_handler_->SetHostWindow(host);
  }
  PlaceInKitHost(widget, this);
  // A page given the keyboard before its first layout (a tab never shown, selected from
  // its header by the keyboard) had no place in the window to take it then: it takes it
  // as it shows, or the keys would go to the window while no control shows them.
  GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
  if (IsFocused() && gtk_widget_get_visible(widget) && GTK_IS_WINDOW(toplevel) &&
      gtk_window_get_focus(GTK_WINDOW(toplevel)) != widget) {
    if (auto host = browser_handler_ ? browser_handler_->GetBrowserHost() : nullptr) host->SetFocus(true);
  }
}

void CefNativeControl::HandleEvent(const ui::EventArgs& args) {
  if (args.Type != ui::kEventSetFocus && args.Type != ui::kEventKillFocus) return;
  CefRefPtr<CefBrowser> browser = browser_handler_ ? browser_handler_->GetBrowser() : nullptr;
  if (!browser) return;
  if (auto host = browser->GetHost()) host->SetFocus(args.Type == ui::kEventSetFocus);
}

bool CefNativeControl::OpenDevTools(ui::Control*) {
  if (devtool_attached_ || !browser_handler_) return true;
  CefRefPtr<CefBrowser> browser = browser_handler_->GetBrowser();
  if (!browser) {
    CefNativeControl* self = this;
    browser_handler_->AddAfterCreateTask(ToWeakCallback([self] {
      nbase::ThreadManager::PostTask(kThreadUI, self->ToWeakCallback([self] { self->OpenDevTools(nullptr); }));
    }));
    return true;
  }
  CefWindowInfo window_info;
  window_info.SetAsPopup(nullptr, "cef_devtools");
  window_info.bounds = CefRect(0, 0, kDevToolsWidth, kDevToolsHeight);
  CefBrowserSettings settings;
  CefRefPtr<BrowserHandler> devtools_handler = new BrowserHandler();
  if (auto host = browser->GetHost()) host->ShowDevTools(window_info, devtools_handler.get(), settings, CefPoint());
  devtool_attached_ = true;
  if (cb_devtool_visible_change_) cb_devtool_visible_change_(true);
  return true;
}

}  // namespace ui_comp
