/*
 * Keeps switches by name and records the order in which names first appear.
 */
#include "cef/cef_command_line.h"

CefRefPtr<CefCommandLine> CefCommandLine::CreateCommandLine() { return new CefCommandLine(); }

bool CefCommandLine::HasSwitch(const CefString& name) const { return switches_.count(name) > 0; }

CefString CefCommandLine::GetSwitchValue(const CefString& name) const {
  auto it = switches_.find(name);
  return it == switches_.end() ? CefString() : it->second;
}

void CefCommandLine::AppendSwitchWithValue(const CefString& name, const CefString& value) {
  // A repeated name keeps its first position and takes the newest value.
  if (!switches_.count(name)) order_.push_back(name);
  switches_[name] = value;
}
