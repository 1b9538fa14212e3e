#pragma once
// Engine switches the application adds at start-up. "disable-gpu" turns hardware
// acceleration off; the others are kept and have no effect with this engine.

#include <map>
#include <vector>

#include "cef/cef_base.h"
#include "cef/cef_string.h"

class CefCommandLine : public virtual CefBaseRefCounted {
 public:
  static CefRefPtr<CefCommandLine> CreateCommandLine();

  bool HasSwitch(const CefString& name) const;
  CefString GetSwitchValue(const CefString& name) const;
  void AppendSwitch(const CefString& name) { AppendSwitchWithValue(name, CefString()); }
  void AppendSwitchWithValue(const CefString& name, const CefString& value);
  // Switch names in the order they were first added.
  std::vector<CefString> GetSwitchNames() const { return order_; }

 private:
  std::map<CefString, CefString> switches_;
  std::vector<CefString> order_;
  IMPLEMENT_REFCOUNTING(CefCommandLine);
};
