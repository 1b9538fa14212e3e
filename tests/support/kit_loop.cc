/*
 * Copies the source tree's resources into a test's temporary folder and starts and stops the kit
 * on the test thread. Start registers every UI thread id first and starts the kit only if each
 * registration succeeded. Stop destroys every window, pumps the loop, then shuts the kit down and
 * unregisters the thread. Both flags are cleared as their step is undone, so a second Stop
 * (TearDown and then the destructor) does nothing.
 */
#include "support/kit_loop.h"

#include <filesystem>

#include "kit/base/thread_manager.h"
#include "kit/ui/window.h"

namespace test_support {

namespace fs = std::filesystem;

std::string CopyResources(const std::string& folder) {
  const fs::path target = fs::path(folder) / "resources";
  fs::copy(fs::path(KELVORA_SOURCE_DIR) / "resources", target, fs::copy_options::recursive);
  return target.string() + "/";
}

::testing::AssertionResult KitLoop::StartLoop(const std::vector<int>& ui_threads) {
  ClearQuit();
  for (int id : ui_threads) {
    if (!nbase::ThreadManager::RegisterThread(id)) {
      return ::testing::AssertionFailure() << "the UI thread was not registered as " << id;
    }
    // Set after the first successful registration, so when a later id fails, Stop still
    // unregisters the thread.
    registered_ = true;
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult KitLoop::Start(const std::string& resources, ui::GlobalManager::ViewKind kind,
                                          const std::vector<int>& ui_threads) {
  ::testing::AssertionResult loop = StartLoop(ui_threads);
  if (!loop) return loop;
  if (!ui::GlobalManager::Startup(resources, kind)) return ::testing::AssertionFailure() << "the kit did not start";
  started_ = true;
  return ::testing::AssertionSuccess();
}

void KitLoop::Stop() {
  if (started_) {
    for (ui::Window* w : ui::Window::GetAllWindows()) w->DestroyWindow();
    Pump();
    // Shutdown comes only after the pump, so the teardown that the windows posted runs while the
    // kit still exists.
    ui::GlobalManager::Shutdown();
    started_ = false;
  }
  if (registered_) {
    nbase::ThreadManager::UnregisterThread();
    registered_ = false;
  }
}

void KitLoopTest::SetUp() {
  ASSERT_FALSE(dir_.path().empty()) << "no temporary folder";
  // The returned path is not kept: Resources() rebuilds the same <folder>/resources/ path, and
  // PrepareResources may edit the copy before the kit reads it.
  CopyResources(dir_.path());
  PrepareResources();
  ASSERT_TRUE(kit_.Start(Resources(), ViewKind(), UiThreads()));
}

}  // namespace test_support
