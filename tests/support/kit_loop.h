// The kit on a UI loop of the test's own thread: the layer of the tests' support above the
// temporary folder (temp_directory.h) and below the sessions that start the web engine
// (kit_engine.h) or the client's windows on it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/base/message_loop.h"
#include "kit/ui/global_manager.h"
#include "support/pump.h"
#include "support/temp_directory.h"

namespace test_support {

// Copies the source tree's resources into <folder>/resources; that path, ending in "/".
std::string CopyResources(const std::string& folder);

// Owns the test thread's UI loop. Start registers the thread under the UI thread ids the
// code under test posts to and starts the kit; Stop (or the destructor) closes every
// window, runs what that posts and undoes the rest in reverse.
class KitLoop {
 public:
  KitLoop() = default;
  ~KitLoop() { Stop(); }
  KitLoop(const KitLoop&) = delete;
  KitLoop& operator=(const KitLoop&) = delete;

  // The failure names the step that failed.
  ::testing::AssertionResult Start(const std::string& resources, ui::GlobalManager::ViewKind kind,
                                   const std::vector<int>& ui_threads);
  // The loop alone, for code that posts to the UI thread but shows no window: registers the
  // thread under `ui_threads` and leaves the kit unstarted.
  ::testing::AssertionResult StartLoop(const std::vector<int>& ui_threads);
  void Stop();
  bool started() const { return started_; }

  // The thread's loop, which Pump and PumpUntil (pump.h) run.
  nbase::MessageLoop& loop() { return loop_; }

 private:
  nbase::MessageLoop loop_{nbase::MessageLoop::Kind::kUI};
  bool registered_ = false;
  bool started_ = false;
};

// The fixture of the layer: a temporary folder holding a copy of the resources, the kit
// started on it (headless unless ViewKind says otherwise) with the test thread as the UI
// thread of every id UiThreads names.
class KitLoopTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override { kit_.Stop(); }

  virtual ui::GlobalManager::ViewKind ViewKind() const { return ui::GlobalManager::ViewKind::kHeadless; }
  virtual std::vector<int> UiThreads() const { return {0}; }
  // Called before the kit starts: skins and settings the test's resources need.
  virtual void PrepareResources() {}

  // The copied resources, ending in "/".
  std::string Resources() const { return dir_.path() + "/resources/"; }

  TempDirectory dir_;
  KitLoop kit_;
};

}  // namespace test_support
