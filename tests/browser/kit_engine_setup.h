#pragma once
// The GTK kit and the web engine as the window and page tests start them: a throw-away
// copy of the resources, the kit on it with the calling thread registered as the kit's
// UI thread, and the engine against the build's web-process extension.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace browser_test {

// A fresh folder below the system's temporary folder named `name` and the process id,
// holding a copy of the source tree's resources.
std::filesystem::path FreshResourceCopy(const std::string& name);
// Registers the calling thread as `ui_thread`, starts the GTK kit on root/resources and the
// engine with its cache in root/cef_temp; the failure names the step that failed.
::testing::AssertionResult StartKitAndEngine(const std::filesystem::path& root, int ui_thread);
// The other way round, once the engine's browsers are gone; removes `root`.
void StopKitAndEngine(const std::filesystem::path& root);

}  // namespace browser_test
