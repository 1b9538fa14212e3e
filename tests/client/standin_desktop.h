// The installed client's tests on a desktop of their own, against the whole stand-in
// service: Xvfb with openbox, so clicks at window coordinates reach the test's windows
// and stacking and focus are the window manager's.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "client/client_process.h"
#include "client/standin_demo.h"
#include "support/private_display.h"

namespace client_test {

class StandinDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    ASSERT_TRUE(display_.ok()) << "Xvfb or openbox did not start";
    ASSERT_TRUE(service_.ready()) << "the stand-in service did not start";
  }

  test_support::PrivateDisplay display_{true};
  Installation installation_;
  // Its web server's request lines go to a file DemoService::WaitForPage reads.
  DemoService service_{installation_, installation_.File("standin.log")};
};

}  // namespace client_test
