// The claim to be the running client, taken by a start while another process holds it: one
// that runs keeps it; one on its way out (ended by the updater on a busy machine, its main
// thread gone and its other threads not yet) lets go, and the start becomes the client
// instead of leaving the user with none.

#include "client/shell/client_claim.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "support/ending_lock_holder.h"
#include "support/temp_directory.h"

namespace {

using namespace std::chrono_literals;

TEST(ClientClaim, AStartWaitsForAHolderOnItsWayOutButNotForOneThatRuns) {
  test_support::TempDirectory dir;
  const std::string directory = dir.path() + "/";

  ClientClaim::Outcome outcome = ClientClaim::Outcome::kUnavailable;
  {
    auto first = ClientClaim::Take(directory, outcome);
    ASSERT_EQ(outcome, ClientClaim::Outcome::kClaimed);
    auto second = ClientClaim::Take(directory, outcome);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(outcome, ClientClaim::Outcome::kTaken) << "a running holder keeps the claim";
  }

  test_support::EndingLockHolder holder(directory + kClientClaimName);
  ASSERT_TRUE(holder.WaitUntilEnding());
  // The holder's last thread ends a moment after the start first found the claim taken.
  auto taken = std::async(std::launch::async, [&] {
    ClientClaim::Outcome result = ClientClaim::Outcome::kUnavailable;
    auto claim = ClientClaim::Take(directory, result);
    return result;
  });
  std::this_thread::sleep_for(200ms);
  holder.Release();
  EXPECT_EQ(taken.get(), ClientClaim::Outcome::kClaimed);
}

}  // namespace
