#pragma once
// The program's engine client: hands out its handlers and receives page messages.

#include "cef/cef_base.h"
#include "cef/cef_browser.h"
#include "cef/cef_context_menu_handler.h"
#include "cef/cef_dialog_handler.h"
#include "cef/cef_display_handler.h"
#include "cef/cef_download_handler.h"
#include "cef/cef_drag_handler.h"
#include "cef/cef_find_handler.h"
#include "cef/cef_focus_handler.h"
#include "cef/cef_jsdialog_handler.h"
#include "cef/cef_keyboard_handler.h"
#include "cef/cef_life_span_handler.h"
#include "cef/cef_load_handler.h"
#include "cef/cef_render_handler.h"
#include "cef/cef_request_handler.h"
#include "cef/protocol/process_messages.h"

class CefClient : public virtual CefBaseRefCounted {
 public:
  virtual CefRefPtr<CefContextMenuHandler> GetContextMenuHandler() { return nullptr; }
  virtual CefRefPtr<CefDialogHandler> GetDialogHandler() { return nullptr; }
  virtual CefRefPtr<CefDisplayHandler> GetDisplayHandler() { return nullptr; }
  virtual CefRefPtr<CefDownloadHandler> GetDownloadHandler() { return nullptr; }
  virtual CefRefPtr<CefDragHandler> GetDragHandler() { return nullptr; }
  virtual CefRefPtr<CefFindHandler> GetFindHandler() { return nullptr; }
  virtual CefRefPtr<CefFocusHandler> GetFocusHandler() { return nullptr; }
  virtual CefRefPtr<CefJSDialogHandler> GetJSDialogHandler() { return nullptr; }
  virtual CefRefPtr<CefKeyboardHandler> GetKeyboardHandler() { return nullptr; }
  virtual CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() { return nullptr; }
  virtual CefRefPtr<CefLoadHandler> GetLoadHandler() { return nullptr; }
  virtual CefRefPtr<CefRenderHandler> GetRenderHandler() { return nullptr; }
  virtual CefRefPtr<CefRequestHandler> GetRequestHandler() { return nullptr; }

  // Messages from the page, one method per message of the catalogue
  // (cef/protocol/process_messages.h), already decoded. Page calls arrive only from the
  // main frame of a page of the trusted origin; a message the catalogue does not hold,
  // or with the wrong type, never arrives. True when handled.
  virtual bool OnPageMessage(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                             const cef_protocol::CallCppFunction& call) {
    return false;
  }
  virtual bool OnPageMessage(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                             const cef_protocol::FocusedNodeChanged& focus) {
    return false;
  }
};
