/*
 * Gathers KELVORA_TEST_TIER declarations in a static registry while the binary starts, then, when
 * listing, matches each GoogleTest suite to a declared name and prints every test with its tier.
 * Suites with no declaration are listed as headless. Declarations that disagree or that match no
 * suite are reported on the error stream and make the listing fail, though every test is still
 * printed.
 */
#include "support/tier.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

namespace test_support {

namespace {

struct Declarations {
  std::map<std::string, Tier> tiers;
  std::set<std::string> conflicts;
};

// Filled while the binary's statics are set up, so a function-local object.
Declarations& Declared() {
  static Declarations declarations;
  return declarations;
}

const char* LabelOf(Tier tier) {
  switch (tier) {
    case Tier::kHeadless: return "headless";
    case Tier::kX: return "x";
    case Tier::kEndToEnd: return "e2e";
  }
  // Reached only for a value outside the enumerators.
  return "headless";
}

// GoogleTest names a parameterised suite "Instance/Suite" and a typed one "Suite/0".
const std::string* DeclaredName(const std::string& suite) {
  const auto& tiers = Declared().tiers;
  std::istringstream parts(suite);
  for (std::string part; std::getline(parts, part, '/');) {
    auto found = tiers.find(part);
    if (found != tiers.end()) return &found->first;
  }
  return nullptr;
}

}  // namespace

bool DeclareTier(const char* suite, Tier tier) {
  auto [place, added] = Declared().tiers.emplace(suite, tier);
  // The first tier recorded is kept; repeating it is harmless, and a different one only marks the
  // suite as a conflict.
  if (!added && place->second != tier) Declared().conflicts.insert(suite);
  // Always true, so the macro can use the call to initialise a static.
  return true;
}

bool ListTestsWithTiers(std::ostream& out, std::ostream& errors) {
  bool ok = true;
  for (const std::string& suite : Declared().conflicts) {
    errors << "KELVORA_TEST_TIER gives " << suite << " two tiers\n";
    ok = false;
  }
  // Declared names that matched a suite; typed suites "Suite/0" and "Suite/1" both mark "Suite".
  std::set<std::string> used;
  const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
  for (int i = 0; i < unit.total_test_suite_count(); ++i) {
    const ::testing::TestSuite& suite = *unit.GetTestSuite(i);
    const std::string* declared = DeclaredName(suite.name());
    Tier tier = Tier::kHeadless;
    if (declared) {
      tier = Declared().tiers.at(*declared);
      used.insert(*declared);
    }
    for (int j = 0; j < suite.total_test_count(); ++j) {
      out << LabelOf(tier) << ' ' << suite.name() << '.' << suite.GetTestInfo(j)->name() << '\n';
    }
  }
  for (const auto& [suite, tier] : Declared().tiers) {
    if (!used.count(suite)) {
      errors << "KELVORA_TEST_TIER names " << suite << ", which has no tests here\n";
      ok = false;
    }
  }
  return ok;
}

}  // namespace test_support
