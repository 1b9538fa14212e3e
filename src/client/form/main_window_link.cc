#include "client/form/main_window_link.h"

#include "client/form/main_window_hooks.h"
#include "client/form/tray_icon.h"
#include "kit/ui/window.h"
#include "platform/web_browser.h"
#include "publib/common/utility/client_logger.h"

namespace {

MainWindowLink MakeProcessLink() {
  MainWindowLink link;
  link.mainWindow = [] { return MainWindowHooks::MainWindow(); };
  link.logoutAndExit = [](bool relaunch) { KLOG_WARN("no main window to leave through (relaunch={})", relaunch); };
  link.openTab = [](const std::wstring&) { KLOG_WARN("no main window to open a tab in"); };
  link.stopTrayFlash = [] { StopTrayFlash(); };
  link.openInDefaultBrowser = [](const std::string& address) { platform::OpenInDefaultBrowser(address); };
  return link;
}

}  // namespace

MainWindowLink& GetMainWindowLink() {
  static MainWindowLink link = MakeProcessLink();
  return link;
}
