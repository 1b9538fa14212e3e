#pragma once
// What the client core needs of its browser side: the engine, the main window with its
// tabs and the stand-alone browser window. The program keeps that side, with WebKitGTK
// and its libraries, in the module "libkelvora_browser.so" beside it and loads it on
// first need (browser_module_loader.h), so the login window comes up without them. The
// module implements this interface and exports one factory, KelvoraCreateBrowserModule;
// it reaches the program's windows only through the BrowserHost handed to that factory
// (browser_host.h). Binaries that link the browser side in (the tests) get it from the
// same factory.

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace ui {
class Window;
}  // namespace ui
class BrowserHost;

// The module's file beside the program, and its one export.
inline constexpr char kBrowserModuleFile[] = "libkelvora_browser.so";
inline constexpr char kBrowserModuleFactory[] = "KelvoraCreateBrowserModule";

class BrowserModule {
 public:
  using Cookies = std::vector<std::pair<std::wstring, std::wstring>>;

  virtual ~BrowserModule() = default;

  // UI thread, once: starts the engine with the client's settings (user agent,
  // languages, the web pages' extra CA); its cache and log go to `app_data_dir`
  // (ending in "/"). False when the engine does not start.
  virtual bool StartEngine(const std::string& app_data_dir) = 0;
  // After the UI loop has ended and every window is gone; only after StartEngine.
  virtual void ShutdownEngine() = 0;

  // UI thread, once the engine runs: whether the engine shows pages at all. A small page of
  // the engine's own is loaded in a view nobody sees (no window, no tab); `done` hears once,
  // on the UI thread, whether a web process ran it with the installation's web extension
  // and answered through the page object, or why not. The probe's page is trusted with
  // nothing; the probe goes with the engine. While it runs it counts as a browser for
  // QuitWhenBrowsersClosed.
  using PagesShown = std::function<void(bool shown, const std::string& why)>;
  virtual void CheckPagesShow(PagesShown done) = 0;

  // UI thread: ends the UI loop with `exit_code` once no browser is left.
  virtual void QuitWhenBrowsersClosed(int exit_code) = 0;
  // UI thread: session cookies for `domain` (no scheme), in place before any later
  // page load.
  virtual void SetCookies(const Cookies& cookies, const std::wstring& domain) = 0;

  // UI thread: the stand-alone browser window on `url` over `owner` (may be null),
  // which clears the login cookies of `cookie_domain` first.
  virtual void OpenBrowserWindow(const std::string& url, const std::string& cookie_domain,
                                 const std::wstring& title, ui::Window* owner) = 0;
  // UI thread: the hand-over after a login: the main window with its first tab on
  // `web_base_url`, the hidden message centre and the messaging login.
  virtual void OpenMainWindow(const std::string& web_base_url) = 0;
  // UI thread: the main window, null while there is none.
  virtual ui::Window* MainWindow() = 0;
  // UI thread: `address` in a new tab of the main window, when there is one.
  virtual void OpenTab(const std::wstring& address) = 0;
  // UI thread: leaves the client through the main window's logout road.
  virtual void LogoutAndExit(bool relaunch) = 0;
};

// The module's one export: a new browser side, owned by the caller, over the program's
// `host`, which outlives it.
extern "C" BrowserModule* KelvoraCreateBrowserModule(BrowserHost* host);
