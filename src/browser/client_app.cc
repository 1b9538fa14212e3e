/*
 * Passes the browser process's switches to the engine and makes http and https the cookie schemes:
 * the schemes are gathered during scheme registration and applied once the engine context exists.
 */
#include "browser/client_app.h"

#include "cef/cef_cookie.h"

namespace ui_comp {

void ClientApp::OnBeforeCommandLineProcessing(const CefString& process_type,
                                              CefRefPtr<CefCommandLine> command_line) {
  // Only the browser process, whose process type is empty, gets these switches.
  if (!process_type.empty() || !command_line) return;
  command_line->AppendSwitchWithValue("ppapi-flash-version", "20.0.0.228");
  command_line->AppendSwitchWithValue("ppapi-flash-path", "PepperFlash/pepflashplayer.dll");
  command_line->AppendSwitch("process-per-site");
  command_line->AppendSwitch("disable-gpu");
  command_line->AppendSwitch("disable-gpu-compositing");
}

void ClientApp::OnRegisterCustomSchemes(CefRawPtr<CefSchemeRegistrar>) {
  cookieable_schemes_.push_back("http");
  cookieable_schemes_.push_back("https");
}

// Runs after OnRegisterCustomSchemes, so both schemes are already listed.
void ClientApp::OnContextInitialized() {
  if (auto manager = CefCookieManager::GetGlobalManager(nullptr)) {
    manager->SetSupportedSchemes(cookieable_schemes_, true, nullptr);
  }
}

}  // namespace ui_comp
