/*
 * Exercises the in-memory session store: the ids it hands out, lookup and close, idle expiry
 * counted from the last lookup, the sweep of expired sessions on open, and a least-recently-used
 * cap on the session count. Tests that depend on time pass a lambda that reads FakeClock, so they
 * move time by adding to clock.now instead of sleeping. The manager's constructor takes the idle
 * time, that clock and, optionally, the cap.
 */
#include "mcp/session.hpp"

#include <chrono>
#include <set>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Clock = mcp::SessionManager::Clock;

class NoTools : public mcp::Handler {
 public:
  mcp::ServerInfo get_info() const override { return mcp::ServerInfo::with_defaults("t", "1"); }
  const mcp::ToolRouter& tools() const override { return router_; }

 private:
  mcp::ToolRouter router_;
};

struct FakeClock {
  // Starts 1000 hours past the clock's epoch, and the tests only ever add to it.
  Clock::time_point now = Clock::time_point() + 1000h;
};

TEST(McpSessions, OpenFindAndClose) {
  mcp::SessionManager sessions;
  auto handler = std::make_shared<NoTools>();
  const std::string id = sessions.open({handler, "2025-06-18"});
  // Ids are 32 lowercase hex characters.
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  auto found = sessions.find(id);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->handler, handler);
  EXPECT_EQ(found->protocol_version, "2025-06-18");
  // Lookup needs the exact id; one extra character finds nothing.
  EXPECT_FALSE(sessions.find(id + "0").has_value());
  EXPECT_TRUE(sessions.close(id));
  // Closing an id that is already gone answers false.
  EXPECT_FALSE(sessions.close(id));
  EXPECT_FALSE(sessions.find(id).has_value());
}

TEST(McpSessions, IdsAreDistinct) {
  mcp::SessionManager sessions;
  std::set<std::string> ids;
  for (int i = 0; i < 200; ++i)
    ids.insert(sessions.open({std::make_shared<NoTools>(), "2025-11-25"}));
  EXPECT_EQ(ids.size(), 200u);
  EXPECT_EQ(sessions.size(), 200u);
}

TEST(McpSessions, AnUnusedSessionExpiresAndAUsedOneStays) {
  FakeClock clock;
  mcp::SessionManager sessions(1h, [&clock] { return clock.now; });
  const std::string idle = sessions.open({std::make_shared<NoTools>(), "2025-11-25"});
  const std::string busy = sessions.open({std::make_shared<NoTools>(), "2025-11-25"});
  // Four steps of 20 minutes make 80 minutes. Each find on busy resets its idle time, while idle,
  // untouched since it opened, passes the 1 hour limit.
  for (int i = 0; i < 4; ++i) {
    clock.now += 20min;
    EXPECT_TRUE(sessions.find(busy).has_value());
  }
  EXPECT_FALSE(sessions.find(idle).has_value());
  EXPECT_TRUE(sessions.find(busy).has_value());
}

TEST(McpSessions, ExpiredSessionsAreSweptWhenOthersOpen) {
  FakeClock clock;
  mcp::SessionManager sessions(1h, [&clock] { return clock.now; });
  for (int i = 0; i < 50; ++i) sessions.open({std::make_shared<NoTools>(), "2025-11-25"});
  // After 61 minutes all fifty sessions are past the 1 hour limit. The next open removes them,
  // which leaves only the new session.
  clock.now += 61min;
  sessions.open({std::make_shared<NoTools>(), "2025-11-25"});
  EXPECT_EQ(sessions.size(), 1u);
}

TEST(McpSessions, ANewSessionBeyondTheCapDropsTheLeastRecentlyUsed) {
  FakeClock clock;
  mcp::SessionManager sessions(
      1h, [&clock] { return clock.now; }, 3);
  auto open = [&] {
    clock.now += 1s;
    return sessions.open({std::make_shared<NoTools>(), "2025-11-25"});
  };
  const std::string first = open();
  const std::string second = open();
  const std::string third = open();
  clock.now += 1s;
  // A find counts as use, so after it the second session is the least recently used one, and the
  // fourth open evicts it.
  ASSERT_TRUE(sessions.find(first).has_value());  // now the most recently used
  const std::string fourth = open();
  EXPECT_EQ(sessions.size(), 3u);
  EXPECT_FALSE(sessions.find(second).has_value());
  for (const auto& kept : {first, third, fourth}) EXPECT_TRUE(sessions.find(kept).has_value());
  // Each further open evicts one session, so the count stays at the cap of 3.
  for (int i = 0; i < 100; ++i) open();
  EXPECT_EQ(sessions.size(), 3u);
}

TEST(McpSessions, TheDefaultCapIsAThousand) {
  mcp::SessionManager sessions;
  const std::string first = sessions.open({std::make_shared<NoTools>(), "2025-11-25"});
  for (int i = 0; i < 999; ++i) sessions.open({std::make_shared<NoTools>(), "2025-11-25"});
  EXPECT_EQ(sessions.size(), 1000u);
  EXPECT_TRUE(sessions.close(first));
  // The first open fills the slot that the close freed. The second goes over 1000 and evicts one
  // session, so the count stays at 1000.
  sessions.open({std::make_shared<NoTools>(), "2025-11-25"});
  sessions.open({std::make_shared<NoTools>(), "2025-11-25"});
  EXPECT_EQ(sessions.size(), 1000u);
}

}  // namespace
