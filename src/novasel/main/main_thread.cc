#include "novasel/main/main_thread.h"

#include <utility>

#include "kit/base/message_loop.h"
#include "kit/base/thread_manager.h"
#include "kit/ui/window.h"
#include "novasel/form/upgrade_form.h"
#include "novasel/main/thread_ids.h"
#include "publib/common/utility/client_logger.h"

namespace novasel {

MainThread::MainThread(ui::GlobalManager::ViewKind view, std::string resourcePath)
    : nbase::FrameworkThread("MainThread"), view_(view), resourcePath_(std::move(resourcePath)) {}

void MainThread::Init() {
  nbase::ThreadManager::RegisterThread(kThreadUI);
  const std::string resources =
      resourcePath_.empty() ? ui::GlobalManager::GetDefaultResourcePath() : resourcePath_;
  // Without a display or the skins no window can be shown, and nothing would ever end
  // the loop: end it at once.
  if (!ui::GlobalManager::Startup(resources, view_)) {
    KLOG_ERROR("the UI kit cannot start on {}", resources);
    nbase::PostQuitMessage(0);
    return;
  }
  if (!OpenUpgradeForm(ui::MakeWindow<UpgradeForm>())) nbase::PostQuitMessage(0);
}

void MainThread::Cleanup() {
  for (ui::Window* window : ui::Window::GetAllWindows()) window->DestroyWindow();
  if (ui::GlobalManager::IsStarted()) ui::GlobalManager::Shutdown();
  nbase::ThreadManager::UnregisterThread();
}

}  // namespace novasel
