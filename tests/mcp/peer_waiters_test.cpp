#include "mcp/peer_waiters.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(PeerWaiters, EvictsTheLongestWaitingOnceAndTellsItWhenItComesBack) {
  mcp::PeerWaiters waiters;
  std::vector<std::string> closed;
  const auto first = waiters.wait([&] { closed.push_back("first"); });
  const auto second = waiters.wait([&] { closed.push_back("second"); });
  const auto third = waiters.wait([&] { closed.push_back("third"); });

  // The first got its head: it is no longer a candidate.
  EXPECT_TRUE(waiters.stop_waiting(first));
  EXPECT_TRUE(waiters.evict_oldest());
  EXPECT_EQ(closed, std::vector<std::string>{"second"});
  // The evicted one hears of it when its read ends, and is never evicted again.
  EXPECT_FALSE(waiters.stop_waiting(second));
  EXPECT_EQ(waiters.size(), 1u);

  EXPECT_TRUE(waiters.evict_oldest());
  EXPECT_FALSE(waiters.evict_oldest());
  EXPECT_EQ(closed, (std::vector<std::string>{"second", "third"}));
  EXPECT_FALSE(waiters.stop_waiting(third));
}

}  // namespace
