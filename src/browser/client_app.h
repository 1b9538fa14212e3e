#pragma once
// The application object handed to the engine: the browser process's command-line
// switches and cookie schemes. The page half of the bridge lives in the engine's
// web-process extension.

#include <vector>

#include "cef/cef_app.h"

namespace ui_comp {

class ClientApp : public CefApp, public CefBrowserProcessHandler {
 public:
  ClientApp() = default;

  // --- CefApp ---
  void OnBeforeCommandLineProcessing(const CefString& process_type,
                                     CefRefPtr<CefCommandLine> command_line) override;
  void OnRegisterCustomSchemes(CefRawPtr<CefSchemeRegistrar> registrar) override;
  CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return this; }

  // --- CefBrowserProcessHandler ---
  void OnContextInitialized() override;

  const std::vector<CefString>& cookieable_schemes() const { return cookieable_schemes_; }

 private:
  std::vector<CefString> cookieable_schemes_;
  bool last_node_is_editable_ = false;

  IMPLEMENT_REFCOUNTING(ClientApp);
};

}  // namespace ui_comp
