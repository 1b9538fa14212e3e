// The session layer of the page tests, on top of the kit loop (kit_loop.h): the GTK kit and
// the web engine against the build's web-process extension, over a copy of the resources
// in a temporary folder that also holds the engine's cache.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/kit_loop.h"
#include "support/temp_directory.h"

namespace test_support {

class EngineSession {
 public:
  EngineSession() = default;
  ~EngineSession() { Stop(); }
  EngineSession(const EngineSession&) = delete;
  EngineSession& operator=(const EngineSession&) = delete;

  // Registers the calling thread as `ui_thread` and starts the kit and the engine; the
  // failure names the step that failed.
  ::testing::AssertionResult Start(int ui_thread);
  // Once the engine's browsers are gone (waiting for them up to the state deadline), stops
  // the engine and then the kit.
  void Stop();

  KitLoop& kit() { return kit_; }
  // The temporary folder: resources/ and the engine's cache below it.
  const std::string& folder() const { return dir_.path(); }

 private:
  TempDirectory dir_;
  KitLoop kit_;
  bool engine_started_ = false;
};

}  // namespace test_support
