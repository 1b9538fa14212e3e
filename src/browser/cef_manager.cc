/*
 * Owns process-wide engine setup. Initialize runs the engine's sub-process check, prepares the
 * data folder and settings, and routes engine tasks into the kit UI thread's queue, so it must be
 * called on that thread. QuitWhenBrowsersClosed polls browser_count_ until it reaches zero, then
 * posts the quit. SetWebAppOrigin records whether the web app uses HTTPS, which SetCookies copies
 * into each cookie's secure flag, so that order matters.
 */
#include "browser/cef_manager.h"

#include <cstdlib>

#include "browser/browser_threads.h"
#include "browser/client_app.h"
#include "cef/cef_cookie.h"
#include "cef/cef_page_bridge.h"
#include "kit/base/message_loop.h"
#include "kit/base/thread_manager.h"
#include "platform/paths.h"
#include "platform/web_origin.h"
#include "publib/common/utility/utilcommonapi.h"

namespace ui_comp {
namespace {

// A cookie belongs to a host, never to a port: "host:port" keeps the host only.
std::string CookieHost(const std::string& domain) {
  // A bracketed IPv6 host keeps its brackets and drops the port: "[::1]:8080" gives "[::1]".
  if (!domain.empty() && domain.front() == '[') return domain.substr(0, domain.find(']') + 1);
  // "host:8080" gives "host"; a domain with no colon is returned unchanged.
  const auto colon = domain.find(':');
  return colon == std::string::npos ? domain : domain.substr(0, colon);
}

}  // namespace

CefManager* CefManager::GetInstance() {
  static CefManager* instance = new CefManager();  // lives until the process ends
  return instance;
}

bool CefManager::Initialize(const std::wstring& app_data_dir, CefSettings& settings,
                            const CefMainArgs& args) {
  CefEnableHighDPISupport();
  is_enable_offset_render_ = false;
  CefRefPtr<ClientApp> app(new ClientApp());
  // A non-negative result means this process ran as an engine sub-process and has finished, so the
  // caller must not go on as the browser process.
  if (CefExecuteProcess(args, app.get(), nullptr) >= 0) return false;

  const std::string folder = util::toUtf8(app_data_dir);
  // A missing data folder is created, readable by the owner alone.
  if (!platform::DirectoryExists(folder)) platform::MakeDirectories(folder, 0700);
  settings.no_sandbox = 1;
  // app_data_dir is joined without a separator, so it must end with one.
  settings.cache_path = folder + "CefLocalStorage";
  settings.log_file = folder + "cef.log";
  settings.windowless_rendering_enabled = is_enable_offset_render_ ? 1 : 0;
  // The engine runs on the kit's UI thread and its tasks join that thread's one queue, so
  // an engine task and a kit task run in the order they were posted.
  if (!nbase::ThreadManager::IsOnThread(kThreadUI)) return false;
  settings.ui_task_runner = [](std::function<void()> task, int64_t delay_ms) {
    return nbase::ThreadManager::PostDelayedTask(kThreadUI, std::move(task), std::chrono::milliseconds(delay_ms));
  };
  return CefInitialize(args, settings, app.get(), nullptr);
}

void CefManager::Shutdown() { CefShutdown(); }

void CefManager::QuitWhenBrowsersClosed(int exit_code) {
  // With browsers still open, each check posts another one quit_retry_interval_ later; the quit is
  // posted as soon as a check sees zero.
  if (browser_count_ == 0) {
    nbase::ThreadManager::PostTask(kThreadUI, [exit_code] { nbase::PostQuitMessage(exit_code); });
    return;
  }
  nbase::ThreadManager::PostDelayedTask(
      kThreadUI, [exit_code] { CefManager::GetInstance()->QuitWhenBrowsersClosed(exit_code); },
      quit_retry_interval_.load());
}

void CefManager::SetCookies(const Cookies& cookies, const std::wstring& domain) {
  if (cookies.empty()) return;
  CefRefPtr<CefCookieManager> manager = CefCookieManager::GetGlobalManager(nullptr);
  if (!manager) return;
  const std::string domain_text = util::toUtf8(domain);
  // The URL keeps any port, unlike cookie.domain; an empty list returns before the manager is
  // fetched.
  const std::string url = "https://" + domain_text;
  for (const auto& [name, value] : cookies) {
    CefCookie cookie;
    cookie.name = name;
    cookie.value = value;
    cookie.domain = CookieHost(domain_text);
    cookie.path = "/";
    cookie.secure = web_app_is_https_;
    cookie.httponly = false;
    cookie.has_expires = false;
    manager->SetCookie(url, cookie, nullptr);
  }
}

void CefManager::SetWebAppOrigin(const std::string& web_app_url) {
  web_app_is_https_ = platform::IsHttpsAddress(web_app_url);
  CefSetPageBridgeOrigin(web_app_url);
}

}  // namespace ui_comp
