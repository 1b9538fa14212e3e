#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>

#include "platform/window_message.h"

namespace ui {
class Window;
}

// Makes the client's windows of the given classes reachable by a second client of the
// same installation: while such a window exists, a listener under its class name takes
// window messages and posts them to the window. UI thread only; install after the kit
// has started and uninstall before it shuts down. A window's listener starts from the UI
// loop just after the window was made, so its set-up does not hold up the first frame.
class WindowMessageBridge {
 public:
  static void Install(std::set<std::string> class_names);
  static void Uninstall();

 private:
  void OnWindowClass(ui::Window& window, bool created);
  void StartListener(const std::string& class_name, ui::Window& window);

  std::set<std::string> class_names_;
  std::map<std::string, std::unique_ptr<platform::WindowMessageListener>> listeners_;
};
