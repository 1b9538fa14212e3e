/*
 * Wraps CEF's process start-up, initialisation and shutdown behind one process-wide manager. It
 * also defers the UI loop's quit until its browser count reaches zero.
 */
#include "browser/cef_manager.h"

#include <cstdlib>

#include "kit/base/message_loop.h"
#include "kit/base/string_util.h"
#include "kit/base/thread_manager.h"
#include "platform/message_box.h"
#include "platform/paths.h"

namespace ui_comp {

CefManager* CefManager::GetInstance() {
  static CefManager manager;
  return &manager;
}

// With no "cef" folder beside the program, a notice is shown and the process exits with status 0.
void CefManager::AddCefDirToPath() {
  const std::string cef_dir = platform::ExecutableDirectory() + "cef";
  if (!platform::DirectoryExists(cef_dir)) {
    platform::ShowMessageBox("提示", "请解压Cef.rar压缩包");
    std::exit(0);
  }
}

bool CefManager::Initialize(const std::wstring& app_data_dir, CefSettings& settings) {
  CefEnableHighDPISupport();
  CefMainArgs args;
  // A non-negative result means this process was a CEF sub-process that has already run, so the
  // caller must not go on.
  if (CefExecuteProcess(args, nullptr, nullptr) >= 0) return false;
  const std::string dir = nbase::UTF16ToUTF8(app_data_dir);
  platform::MakeDirectories(dir, 0700);
  settings.no_sandbox = 1;
  // app_data_dir is joined without a separator, so it must end in one.
  settings.cache_path = dir + "CefLocalStorage";
  settings.log_file = dir + "cef.log";
  settings.multi_threaded_message_loop = 1;
  settings.windowless_rendering_enabled = 0;
  return CefInitialize(args, settings, nullptr, nullptr);
}

void CefManager::Shutdown() { CefShutdown(); }

void CefManager::QuitWhenBrowsersClosed(int exit_code) {
  // Checks again every 500 ms on thread 0 until no browser is open, then posts the quit there.
  if (browser_count_.load() == 0) {
    nbase::ThreadManager::PostTask(0, [exit_code] { nbase::PostQuitMessage(exit_code); });
  } else {
    nbase::ThreadManager::PostDelayedTask(
        0, [exit_code] { CefManager::GetInstance()->QuitWhenBrowsersClosed(exit_code); },
        std::chrono::milliseconds(500));
  }
}

}  // namespace ui_comp
