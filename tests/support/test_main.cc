// The main of every test binary: GoogleTest's, and the list of tests with their tiers that
// the tests' registration reads (cmake/KelvoraTestList.cmake).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <iostream>

#include "support/tier.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleMock(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--kelvora_list_tests") == 0) {
      return test_support::ListTestsWithTiers(std::cout, std::cerr) ? 0 : 1;
    }
  }
  return RUN_ALL_TESTS();
}
