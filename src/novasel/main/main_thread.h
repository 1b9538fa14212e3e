// The updater's UI thread: the process's main thread running the kit's UI loop. Init
// starts the kit (resources, theme, language strings) and shows UpgradeForm; the loop
// ends with the quit of the window or of the installation.
#pragma once

#include <string>

#include "kit/base/framework_thread.h"
#include "kit/ui/global_manager.h"

namespace novasel {

class MainThread : public nbase::FrameworkThread {
 public:
  // `resourcePath` empty: "resources/" beside the program.
  explicit MainThread(ui::GlobalManager::ViewKind view = ui::GlobalManager::ViewKind::kGtk,
                      std::string resourcePath = "");

 protected:
  void Init() override;
  void Cleanup() override;

 private:
  ui::GlobalManager::ViewKind view_;
  std::string resourcePath_;
};

}  // namespace novasel
