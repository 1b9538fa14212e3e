/*
 * Logs out, removes the pid file and then, on the UI thread 10 ms later, can start a new client
 * before it closes the main window for good.
 */
#include "client/browser/logout_and_exit.h"

#include <chrono>
#include <cstdio>

#include "client/browser/multi_browser_form.h"
#include "client/core/client_constants.h"
#include "client/core/client_settings.h"
#include "client/logic/user_api.h"
#include "kit/base/thread_manager.h"
#include "platform/paths.h"
#include "platform/program_files.h"
#include "platform/program_launcher.h"
#include "publib/common/utility/client_logger.h"

void LogoutAndExit(bool relaunch) {
  UserApi api;
  LogoutAndExit(relaunch, api);
}

void LogoutAndExit(bool relaunch, UserApi& api) {
  ApiResult result;
  api.logout(result);  // leaving goes on whatever the service answers

  const std::string pid_file = platform::ExecutableDirectory() + kPidFileName;
  std::remove(pid_file.c_str());

  MultiBrowserForm* form = MultiBrowserForm::GetMainForm();
  // The weak flag lets the posted task skip a form destroyed before it runs; the raw pointer is
  // used only after that check.
  std::weak_ptr<nbase::WeakFlag> form_alive = form ? form->GetWeakFlag() : std::weak_ptr<nbase::WeakFlag>();
  nbase::ThreadManager::PostDelayedTask(kThreadUI, [relaunch, form, form_alive] {
    if (relaunch) {
      // The new client stops at its login window.
      ClientSettings& settings = ClientSettings::GetInstance();
      settings.SetAutoLogin(false);
      settings.Save();
      const std::string program = platform::ExecutableDirectory() + platform::ProgramFileName(kClientProgram);
      // A failed start is only logged; the window still closes.
      if (!platform::StartProgram(program, std::nullopt)) KLOG_ERROR("the client cannot be started again: {}", program);
    }
    if (!form || form_alive.expired()) return;
    // Set before Close, because OnClose would otherwise only hide the window.
    form->SetQuitting(true);
    form->Close(1);
  }, std::chrono::milliseconds(10));
}
