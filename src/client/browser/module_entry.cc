// The entry of the client's browser side: the one export of "libkelvora_browser.so"
// (also linked straight into the tests' binaries). The program's windows (tray icon,
// menus, message centre) it reaches through the BrowserHost it is made with; the layers
// it shares with the program (settings, kit, logger) it takes from the program's symbols.
#include <memory>
#include <string>

#include "browser/cef_manager.h"
#include "browser/page_check.h"
#include "client/browser/cef_form.h"
#include "client/browser/logout_and_exit.h"
#include "client/browser/multi_browser_form.h"
#include "client/browser/open_main_window.h"
#include "client/browser_interface/browser_host.h"
#include "client/browser_interface/browser_module.h"
#include "client/core/client_constants.h"
#include "client/core/client_version.h"
#include "client/core/client_settings.h"
#include "kit/base/string_util.h"

namespace {

void FillEngineSettings(CefSettings& settings) {
  settings.user_agent = std::string(
                            "Mozilla/5.0 (Windows NT 6.2; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
                            "Chrome/80.0.3987.163 Safari/537.36 KelvoraWin/") +
                        ClientVersion();
  settings.locale = "zh-CN";
  settings.accept_language_list = "zh-CN";
  // The web application's pages chain to the same CA as its web API (a test or
  // in-house CA); the system store still vouches for everything else.
  settings.ca_file_path = ClientSettings::GetInstance().CaFile();
  settings.web_process_memory_limit_mb = ClientSettings::GetInstance().WebProcessMemoryLimitMB();
  // The windows opened from the login window (registration, password) show pages of the
  // web application too: their calls pass from the engine's start, not from the first login.
  ui_comp::CefManager::GetInstance()->SetWebAppOrigin(ClientSettings::GetInstance().WebBaseUrl());
}

class ClientBrowserModule : public BrowserModule {
 public:
  explicit ClientBrowserModule(BrowserHost& host) : host_(host) {}

  bool StartEngine(const std::string& app_data_dir) override {
    CefSettings settings;
    FillEngineSettings(settings);
    engine_started_ = ui_comp::CefManager::GetInstance()->Initialize(nbase::UTF8ToUTF16(app_data_dir), settings);
    return engine_started_;
  }

  void ShutdownEngine() override {
    page_check_.reset();
    if (engine_started_) ui_comp::CefManager::GetInstance()->Shutdown();
    engine_started_ = false;
  }

  void CheckPagesShow(PagesShown done) override {
    auto tell = std::make_shared<PagesShown>(std::move(done));
    page_check_.reset();
    page_check_ = ui_comp::PageCheck::Start([this, tell](bool shown, const std::string& why) {
      page_check_.reset();  // its last act: its view and web process are gone
      (*tell)(shown, why);
    });
    if (!page_check_) (*tell)(false, "the engine does not run");
  }

  void QuitWhenBrowsersClosed(int exit_code) override {
    ui_comp::CefManager::GetInstance()->QuitWhenBrowsersClosed(exit_code);
  }

  void SetCookies(const Cookies& cookies, const std::wstring& domain) override {
    ui_comp::CefManager::GetInstance()->SetCookies(cookies, domain);
  }

  void OpenBrowserWindow(const std::string& url, const std::string& cookie_domain, const std::wstring& title,
                         ui::Window* owner) override {
    CefForm::Open(url, cookie_domain, title, owner);
  }

  void OpenMainWindow(const std::string& web_base_url) override { ::OpenMainWindow(host_, web_base_url); }

  ui::Window* MainWindow() override { return MultiBrowserForm::GetMainForm(); }

  void OpenTab(const std::wstring& address) override {
    if (MultiBrowserForm* form = MultiBrowserForm::GetMainForm()) form->OpenTab(address);
  }

  void LogoutAndExit(bool relaunch) override { ::LogoutAndExit(relaunch); }

 private:
  BrowserHost& host_;
  bool engine_started_ = false;
  std::unique_ptr<ui_comp::PageCheck> page_check_;  // while one is under way
};

}  // namespace

extern "C" __attribute__((visibility("default"))) BrowserModule* KelvoraCreateBrowserModule(BrowserHost* host) {
  return host ? new ClientBrowserModule(*host) : nullptr;
}
