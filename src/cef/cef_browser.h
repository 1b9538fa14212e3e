#pragma once
// A browser (one web view) and its host (the native side: widget, focus, closing,
// developer tools, input for browsers rendered off screen).

#include <cstdint>
#include <vector>

#include "cef/cef_base.h"
#include "cef/cef_frame.h"
#include "cef/cef_string.h"
#include "cef/cef_types.h"
#include "cef/cef_values.h"

class CefBrowserHost;
class CefClient;

// Browsers share one engine context; no other request context exists.
class CefRequestContext : public virtual CefBaseRefCounted {};

class CefBrowser : public virtual CefBaseRefCounted {
 public:
  virtual CefRefPtr<CefBrowserHost> GetHost() = 0;
  virtual bool CanGoBack() = 0;
  virtual void GoBack() = 0;
  virtual bool CanGoForward() = 0;
  virtual void GoForward() = 0;
  virtual bool IsLoading() = 0;
  // The page again; a web process that does not answer is ended first (its other pages,
  // if any, then show that it ended).
  virtual void Reload() = 0;
  virtual void ReloadIgnoreCache() = 0;
  virtual void StopLoad() = 0;
  // Unique in the process, never reused; 1, 2, 3, ...
  virtual int GetIdentifier() = 0;
  virtual bool IsSame(CefRefPtr<CefBrowser> that) = 0;
  virtual bool IsPopup() = 0;
  virtual CefRefPtr<CefFrame> GetMainFrame() = 0;
  // The main frame, or a sub-frame of the page now shown; null for any other identifier.
  virtual CefRefPtr<CefFrame> GetFrame(int64_t identifier) = 0;
};

class CefBrowserHost : public virtual CefBaseRefCounted {
 public:
  // Creates a browser asynchronously: the client's life-span handler hears
  // OnAfterCreated on the engine's UI thread once it exists. Returns false when the
  // engine is not running. `extra_info` and `request_context` are ignored.
  static bool CreateBrowser(const CefWindowInfo& window_info, CefRefPtr<CefClient> client,
                            const CefString& url, const CefBrowserSettings& settings,
                            CefRefPtr<CefDictionaryValue> extra_info,
                            CefRefPtr<CefRequestContext> request_context);

  virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
  // Destroys the browser's widget; OnBeforeClose follows asynchronously, exactly once
  // per created browser, also when the widget died with its parent window.
  virtual void CloseBrowser(bool force_close) = 0;
  // The browser's native widget (null once closed, and for windowless browsers).
  virtual CefWindowHandle GetWindowHandle() = 0;
  virtual CefRefPtr<CefClient> GetClient() = 0;
  virtual void SetFocus(bool focus) = 0;
  virtual void WasHidden(bool hidden) = 0;
  virtual void WasResized() = 0;
  virtual void Invalidate(cef_paint_element_type_t type) = 0;
  // Opens the web inspector of this browser. The inspector counts as a browser of
  // `client`: OnAfterCreated when shown, OnBeforeClose when it closes.
  virtual void ShowDevTools(const CefWindowInfo& window_info, CefRefPtr<CefClient> client,
                            const CefBrowserSettings& settings, const CefPoint& inspect_at) = 0;
  virtual void CloseDevTools() = 0;
  virtual bool HasDevTools() = 0;
  virtual void StartDownload(const CefString& url) = 0;
  virtual void Print() = 0;

  // Input for windowless browsers (off-screen rendering). A key is replayed from its
  // native key code (the X key code) and modifiers when it has one, else from its
  // Windows key code. Characters arrive as KEYEVENT_CHAR; a key down or up of a key that
  // types a character is only passed on while Control or Alt is held (a shortcut).
  virtual void SendKeyEvent(const CefKeyEvent& event) = 0;
  // Text an input method has committed: inserted where the page's caret is.
  virtual void ImeCommitText(const CefString& text, const CefRange& replacement_range,
                             int relative_cursor_pos) = 0;
  virtual void SendMouseClickEvent(const CefMouseEvent& event, cef_mouse_button_type_t type,
                                   bool mouse_up, int click_count) = 0;
  virtual void SendMouseMoveEvent(const CefMouseEvent& event, bool mouse_leave) = 0;
  virtual void SendMouseWheelEvent(const CefMouseEvent& event, int delta_x, int delta_y) = 0;
  virtual void SendFocusEvent(bool set_focus) = 0;
  virtual void SendCaptureLostEvent() = 0;
};
