// The tier of a test suite: what the machine must offer its tests. A suite says its tier
// beside its fixture (or before its first test), and the tests' registration reads it from
// the test binary to label each test (ctest -L headless|x|e2e):
//
//   KELVORA_TEST_TIER(GtkInputTest, kX);
//
//   kHeadless  needs no X server; every suite that declares no tier. Its tests run with
//              DISPLAY unset, so one that opens a window fails instead of slowing the tier;
//   kX         opens windows or starts the web engine on the test run's X server;
//   kEndToEnd  runs the installed programs, on a desktop of its own ("e2e").
#pragma once

#include <ostream>
#include <string>

namespace test_support {

enum class Tier { kHeadless, kX, kEndToEnd };

// Records `suite`'s tier (for KELVORA_TEST_TIER); several records of one suite must agree.
bool DeclareTier(const char* suite, Tier tier);

// Writes "<tier> <Suite.Test>" for every test of the binary, one a line; false (with the
// reason on `errors`) when a declaration names no suite of the binary or two disagree.
bool ListTestsWithTiers(std::ostream& out, std::ostream& errors);

}  // namespace test_support

#define KELVORA_TEST_TIER(suite, tier)                            \
  [[maybe_unused]] static const bool kelvora_test_tier_##suite = \
      ::test_support::DeclareTier(#suite, ::test_support::Tier::tier)
