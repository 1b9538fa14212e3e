/*
 * Brings up the page tests' session in a fixed order: the temporary folder must exist, the
 * resources are copied into it, the kit is started with the calling thread as the UI thread, and
 * only then is the engine started, with its cache in cef_temp under the same folder. Stop undoes
 * this in reverse: it waits for the engine's browsers to close before shutting the engine down,
 * then stops the kit, then removes the cache.
 */
#include "support/kit_engine.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "browser/cef_manager.h"

namespace test_support {

namespace fs = std::filesystem;

::testing::AssertionResult EngineSession::Start(int ui_thread) {
  if (dir_.path().empty()) return ::testing::AssertionFailure() << "no temporary folder";
  const std::string resources = CopyResources(dir_.path());
  ::testing::AssertionResult kit = kit_.Start(resources, ui::GlobalManager::ViewKind::kGtk, {ui_thread});
  if (!kit) return kit;
  CefSettings settings;
  settings.user_agent = "KelvoraTest/1.0";
  settings.locale = "zh-CN";
  settings.accept_language_list = "zh-CN";
  settings.resources_dir_path = KELVORA_DIST_DIR "/cef/";
  if (!ui_comp::CefManager::GetInstance()->Initialize((fs::path(dir_.path()) / "cef_temp").wstring() + L"/",
                                                      settings)) {
    return ::testing::AssertionFailure() << "the engine did not start";
  }
  // Set only once the engine has started, so Stop (and so the destructor) shuts down only an
  // engine that this session started.
  engine_started_ = true;
  ui_comp::CefManager::GetInstance()->SetQuitRetryInterval(std::chrono::milliseconds(20));
  return ::testing::AssertionSuccess();
}

void EngineSession::Stop() {
  if (engine_started_) {
    PumpUntil([] { return ui_comp::CefManager::GetInstance()->GetBrowserCount() == 0; });
    ui_comp::CefManager::GetInstance()->Shutdown();
    engine_started_ = false;
  }
  kit_.Stop();
  // The engine's storage process may still be tidying its files away meanwhile, and a file
  // that vanishes under remove_all fails it: try again.
  std::error_code error;
  for (int attempt = 0; attempt < 3; ++attempt) {
    // remove_all returns uintmax_t(-1) on error; any other count, zero included, ends the retries,
    // and after three failures Stop returns without reporting it.
    if (fs::remove_all(fs::path(dir_.path()) / "cef_temp", error) != static_cast<std::uintmax_t>(-1)) break;
  }
}

}  // namespace test_support
