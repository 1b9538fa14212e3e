#pragma once
// alert, confirm and prompt of pages.

#include "cef/cef_base.h"
#include "cef/cef_browser.h"

class CefJSDialogCallback : public virtual CefBaseRefCounted {
 public:
  virtual void Continue(bool success, const CefString& user_input) = 0;
};

class CefJSDialogHandler : public virtual CefBaseRefCounted {
 public:
  typedef cef_jsdialog_type_t JSDialogType;

  // True: the handler answers through the callback (now or later). False with
  // suppress_message set: the dialog is dismissed unseen (confirm answers false).
  // False otherwise: the engine shows its own dialog.
  virtual bool OnJSDialog(CefRefPtr<CefBrowser> browser, const CefString& origin_url,
                          JSDialogType dialog_type, const CefString& message_text,
                          const CefString& default_prompt_text,
                          CefRefPtr<CefJSDialogCallback> callback, bool& suppress_message) {
    return false;
  }
};
