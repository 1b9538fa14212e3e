#include "client/shell/main_thread.h"

#include <memory>

#include "client/core/client_constants.h"
#include "client/form/login_form.h"
#include "client/form/message_centre_sink.h"
#include "client/logic/im_callbacks.h"
#include "client/logic/im_client.h"
#include "client/modules/update/check_update_thread.h"
#include "client/modules/update/novasel_impl.h"
#include "client/shell/browser_module_loader.h"
#include "client/shell/update_health_check.h"
#include "client/shell/window_message_bridge.h"
#include "kit/base/message_loop.h"
#include "kit/base/thread_manager.h"
#include "kit/ui/global_manager.h"
#include "platform/paths.h"
#include "publib/common/utility/client_logger.h"

namespace {

// Owned from MainThread::Init to MainThread::Cleanup.
std::unique_ptr<CheckUpdateThread> g_checkUpdateThread;

// Without a window nothing could ever end the loop, so a start-up that cannot show
// the login window ends the client instead of leaving it running unseen.
LoginForm* ShowLoginForm() {
  LoginForm* login = ui::MakeWindow<LoginForm>();
  login->SetQuitOnClose(true);
  ui::WindowStyle style;
  style.resizable = true;
  if (!login->Create(nullptr, L"LoginForm", style)) return nullptr;
  login->CenterWindow();
  login->ShowWindow(true, true);
  return login;
}

}  // namespace

MainThread::~MainThread() = default;

void MainThread::Init() {
  nbase::ThreadManager::RegisterThread(kThreadUI);
  nbase::ThreadManager::RegisterThread(kThreadUIAlias);

  if (!ui::GlobalManager::Startup(ui::GlobalManager::GetDefaultResourcePath(), ui::GlobalManager::ViewKind::kGtk,
                                  "themes/default", "lang/zh_CN/gdstrings.ini")) {
    KLOG_ERROR("the UI kit cannot start (no display or missing resources)");
    nbase::PostQuitMessage(0);
    return;
  }
  WindowMessageBridge::Install({kLoginFormClass, kMainFormClass});

  // Before the login window, whose automatic login may ask for the browser side at once.
  const bool checking_update = StartUpdateHealthCheck(platform::ExecutableDirectory());

  LoginForm* login = ShowLoginForm();
  if (!login) {
    KLOG_ERROR("the login window cannot be created");
    nbase::PostQuitMessage(0);
    return;
  }
  // Pushes and read notifications of the messaging library land in the message centre.
  SetMessagingSink(std::make_shared<MessageCentreSink>());

  CNovaselImpl::GetInstance().UpdateFileName();

  g_checkUpdateThread = std::make_unique<CheckUpdateThread>();
  g_checkUpdateThread->Start();

  // The browser module's libraries load on this thread, which they hold up for a moment:
  // not before the login window is on the screen (an update's health check has loaded
  // them already).
  if (!checking_update) login->WhenFirstPainted([] { PreloadBrowserModule(); });
}

void MainThread::Cleanup() {
  IMClient::StopAndDestroy();
  IMClient::ShutdownMessaging();
  SetMessagingSink(nullptr);

  WindowMessageBridge::Uninstall();
  if (ui::GlobalManager::IsStarted()) ui::GlobalManager::Shutdown();

  nbase::ThreadManager::UnregisterThread();

  if (g_checkUpdateThread) {
    g_checkUpdateThread->Stop();
    g_checkUpdateThread.reset();
  }
}
