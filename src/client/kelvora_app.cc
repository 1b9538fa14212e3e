#include "client/kelvora_app.h"

#include <clocale>
#include <cstdlib>
#include <memory>

#include "browser/cef_manager.h"
#include "client/client_constants.h"
#include "client/client_settings.h"
#include "client/main_thread.h"
#include "client/pid_file.h"
#include "client/updater_handoff.h"
#include "kit/base/message_loop.h"
#include "kit/base/string_util.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/window_message.h"
#include "publib/common/utility/client_logger.h"

namespace {

void SetClientLocale() {
  if (!std::setlocale(LC_ALL, "zh_CN.UTF-8")) std::setlocale(LC_ALL, "C.UTF-8");
}

void FillEngineSettings(CefSettings& settings) {
  settings.user_agent = std::string(
                            "Mozilla/5.0 (Windows NT 6.2; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
                            "Chrome/80.0.3987.163 Safari/537.36 KelvoraWin/") +
                        kClientVersion;
  settings.locale = "zh-CN";
  settings.accept_language_list = "zh-CN";
  // The web application's pages chain to the same CA as its web API (a test or
  // in-house CA); the system store still vouches for everything else.
  settings.ca_file_path = ClientSettings::GetInstance().CaFile();
  // The windows opened from the login window (registration, password) show pages of the
  // web application too: their calls pass from the engine's start, not from the first login.
  ui_comp::CefManager::GetInstance()->SetWebAppOrigin(ClientSettings::GetInstance().WebBaseUrl());
}

// Brings the running client's login window, else its main window, to the front.
void ActivateRunningClient() {
  for (const char* class_name : {kLoginFormClass, kMainFormClass}) {
    if (platform::SendWindowMessage(class_name, kActivateMessage, kActivateTimeout)) return;
  }
  // Neither window exists: the other client is still starting or already closing.
  platform::ShowMessageBox("提示", "Kelvora已启动");
}

}  // namespace

int RunKelvora() {
  // Centred windows, toasts and the message centre need absolute positions (X11).
  setenv("GDK_BACKEND", "x11", 0);

  ui_comp::CefManager* engine = ui_comp::CefManager::GetInstance();
  engine->AddCefDirToPath();
  SetClientLocale();

  CefSettings settings;
  FillEngineSettings(settings);
  const std::string directory = platform::ExecutableDirectory();
  if (!engine->Initialize(nbase::UTF8ToUTF16(directory + "cef_temp/"), settings)) return 0;

  // The system version check of other platforms always passes here.

  if (CheckRunningInstance()) {
    ActivateRunningClient();
    return 0;
  }
  if (!WritePidFile()) return 0;

  if (HandOffNewUpdater(directory) == UpdaterHandoff::kFailed) {
    KLOG_ERROR("the new updater copy could not be put in place; kept for the next start");
  }

  auto main_thread = std::make_unique<MainThread>();
  main_thread->RunOnCurrentThreadWithLoop(nbase::MessageLoop::Kind::kUI);
  engine->Shutdown();
  main_thread.reset();
  return 0;
}
