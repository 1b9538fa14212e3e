#include "client/shell/window_message_bridge.h"

#include "client/core/client_constants.h"
#include "kit/base/string_util.h"
#include "kit/base/thread_manager.h"
#include "kit/ui/global_manager.h"
#include "kit/ui/window.h"
#include "publib/common/utility/client_logger.h"

namespace {

std::unique_ptr<WindowMessageBridge>& Instance() {
  static std::unique_ptr<WindowMessageBridge> bridge;
  return bridge;
}

}  // namespace

void WindowMessageBridge::Install(std::set<std::string> class_names) {
  Instance() = std::make_unique<WindowMessageBridge>();
  Instance()->class_names_ = std::move(class_names);
  ui::GlobalManager::SetWindowClassHook(
      [bridge = Instance().get()](ui::Window& window, bool created) { bridge->OnWindowClass(window, created); });
}

void WindowMessageBridge::Uninstall() {
  ui::GlobalManager::SetWindowClassHook(nullptr);
  Instance().reset();
}

void WindowMessageBridge::OnWindowClass(ui::Window& window, bool created) {
  const std::string class_name = nbase::UTF16ToUTF8(window.GetWindowClassName());
  if (class_names_.count(class_name) == 0) return;
  if (!created) {
    listeners_.erase(class_name);
    return;
  }
  // Started from the UI loop: the window is on the screen by then, and the listener's
  // set-up (socket, thread) is none of what it needs to appear. A window gone by then
  // gets none.
  nbase::ThreadManager::PostTask(kThreadUI, [class_name, id = window.GetId()] {
    ui::Window* target = ui::Window::FromId(id);
    if (target && Instance()) Instance()->StartListener(class_name, *target);
  });
}

void WindowMessageBridge::StartListener(const std::string& class_name, ui::Window& window) {
  if (class_names_.count(class_name) == 0) return;
  // The listener's thread only posts: the window answers on the UI thread, and the
  // sender learns just that the window exists, so neither side can wait on the other.
  auto listener = platform::WindowMessageListener::Start(class_name, [id = window.GetId()](unsigned message) {
    ui::Window::PostMessage(id, message);
    return 0L;
  });
  if (!listener) {
    KLOG_WARN("window class {} cannot be reached by other processes", class_name);
    return;
  }
  listeners_[class_name] = std::move(listener);
}
