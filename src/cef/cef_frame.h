#pragma once
// A frame of a browser: the main frame or one of its page's sub-frames. Page calls from
// sub-frames are refused before they reach the program (cef_page_bridge.h).

#include <cstdint>

#include "cef/cef_base.h"
#include "cef/protocol/process_messages.h"
#include "cef/cef_string.h"
#include "cef/cef_types.h"

class CefBrowser;

class CefFrame : public virtual CefBaseRefCounted {
 public:
  // False once the browser has closed.
  virtual bool IsValid() = 0;
  virtual void Undo() = 0;
  virtual void Redo() = 0;
  virtual void Cut() = 0;
  virtual void Copy() = 0;
  virtual void Paste() = 0;
  virtual void SelectAll() = 0;
  virtual void LoadURL(const CefString& url) = 0;
  virtual void ExecuteJavaScript(const CefString& code, const CefString& script_url,
                                 int start_line) = 0;
  virtual bool IsMain() = 0;
  virtual CefString GetName() = 0;
  virtual int64_t GetIdentifier() = 0;
  virtual CefString GetURL() = 0;
  virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
  // The answer to a page call: the one message the UI process sends to pages.
  virtual void SendToPage(const cef_protocol::ExecuteJsCallback& answer) = 0;
};
