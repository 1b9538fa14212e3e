// A browser module that loads and answers, but whose engine never starts: what the client
// meets when libkelvora_browser.so is whole but the web engine under it cannot run. Put in
// place of the real module in a copy of the installation by the tests.

#include <string>

#include "client/browser_interface/browser_module.h"

namespace {

class EnginelessBrowserModule : public BrowserModule {
 public:
  bool StartEngine(const std::string&) override { return false; }
  void ShutdownEngine() override {}
  void CheckPagesShow(PagesShown done) override { done(false, "no engine"); }
  void QuitWhenBrowsersClosed(int) override {}
  void SetCookies(const Cookies&, const std::wstring&) override {}
  void OpenBrowserWindow(const std::string&, const std::string&, const std::wstring&, ui::Window*) override {}
  void OpenMainWindow(const std::string&) override {}
  ui::Window* MainWindow() override { return nullptr; }
  void OpenTab(const std::wstring&) override {}
  void LogoutAndExit(bool) override {}
};

}  // namespace

extern "C" __attribute__((visibility("default"))) BrowserModule* KelvoraCreateBrowserModule(BrowserHost*) {
  return new EnginelessBrowserModule();
}
