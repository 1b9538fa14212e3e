/*
 * Sets up and tears down the kit and the web engine around a throw-away resource folder.
 * FreshResourceCopy builds the folder. StartKitAndEngine registers the UI thread, starts the kit
 * on the folder's resources and then starts the engine with its cache beside them.
 * StopKitAndEngine undoes those three steps in reverse order and then deletes the folder. Start
 * and stop share nothing but the root path the caller passes to both.
 */
#include "browser/kit_engine_setup.h"

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <system_error>

#include "browser/cef_manager.h"
#include "kit/base/thread_manager.h"
#include "kit/ui/global_manager.h"

namespace browser_test {

namespace fs = std::filesystem;

fs::path FreshResourceCopy(const std::string& name) {
  // The process id in the name keeps two test processes from sharing a folder, and anything left
  // under the same name by an earlier run is wiped before the copy.
  const fs::path root = fs::temp_directory_path() / (name + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root);
  fs::copy(fs::path(KELVORA_SOURCE_DIR) / "resources", root / "resources", fs::copy_options::recursive);
  return root;
}

::testing::AssertionResult StartKitAndEngine(const fs::path& root, int ui_thread) {
  if (!nbase::ThreadManager::RegisterThread(ui_thread)) {
    return ::testing::AssertionFailure() << "the UI thread was not registered";
  }
  if (!ui::GlobalManager::Startup((root / "resources").string(), ui::GlobalManager::ViewKind::kGtk)) {
    return ::testing::AssertionFailure() << "the kit did not start";
  }
  CefSettings settings;
  settings.user_agent = "KelvoraTest/1.0";
  // The engine words its own strings, such as its context menu items, in this locale; the menu
  // tests check for the Chinese wording.
  settings.locale = "zh-CN";
  settings.accept_language_list = "zh-CN";
  settings.resources_dir_path = KELVORA_DIST_DIR "/cef/";
  if (!ui_comp::CefManager::GetInstance()->Initialize((root / "cef_temp").wstring() + L"/", settings)) {
    return ::testing::AssertionFailure() << "the engine did not start";
  }
  ui_comp::CefManager::GetInstance()->SetQuitRetryInterval(std::chrono::milliseconds(20));
  return ::testing::AssertionSuccess();
}

void StopKitAndEngine(const fs::path& root) {
  ui_comp::CefManager::GetInstance()->Shutdown();
  ui::GlobalManager::Shutdown();
  nbase::ThreadManager::UnregisterThread();
  // The engine's storage process may still be tidying its files away meanwhile, and a file
  // that vanishes under remove_all fails it: try again.
  std::error_code error;
  for (int attempt = 0; attempt < 3; ++attempt) {
    // With an error_code, remove_all reports failure by returning (uintmax_t)-1 instead of
    // throwing. So the loop stops at the first complete removal and gives up quietly after three
    // tries.
    if (fs::remove_all(root, error) != static_cast<std::uintmax_t>(-1)) break;
  }
}

}  // namespace browser_test
