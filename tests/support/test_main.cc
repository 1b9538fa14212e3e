// The main of every test binary: GoogleTest's, and the list of tests with their tiers that
// the tests' registration reads (cmake/KelvoraTestList.cmake).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "support/tier.h"

namespace {

// Children still running when the tests are done (the web engine's network and web
// processes end only once they notice that this process is gone) are ended here: one that
// lingered would hold the output the test runner reads until the runner's time-out, long
// after the tests passed or failed. Every test has checked what it needed of them by now.
void EndChildrenLeftRunning() {
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream children(task.path() / "children");
    for (pid_t child; children >> child;) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleMock(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--kelvora_list_tests") == 0) {
      return test_support::ListTestsWithTiers(std::cout, std::cerr) ? 0 : 1;
    }
  }
  const int result = RUN_ALL_TESTS();
  EndChildrenLeftRunning();
  return result;
}
