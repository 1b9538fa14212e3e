#pragma once
// A named message with an argument list, carried between the UI process and the
// web process of a browser (cef/protocol/process_messages.h lists the names).

#include "cef/cef_base.h"
#include "cef/cef_string.h"
#include "cef/cef_values.h"

class CefProcessMessage : public virtual CefBaseRefCounted {
 public:
  static CefRefPtr<CefProcessMessage> Create(const CefString& name);

  bool IsValid() const { return true; }
  CefString GetName() const { return name_; }
  CefRefPtr<CefListValue> GetArgumentList() const { return arguments_; }
  CefRefPtr<CefProcessMessage> Copy() const;

 private:
  explicit CefProcessMessage(const CefString& name);

  CefString name_;
  CefRefPtr<CefListValue> arguments_;
  IMPLEMENT_REFCOUNTING(CefProcessMessage);
};
