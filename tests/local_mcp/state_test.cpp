/*
 * Checks the shared local MCP state and its token. `local_mcp_info` fails until `record` stores a
 * token and port, and after that it returns them. The endpoint URL is built from the port on
 * 127.0.0.1. `make_token` yields fresh 64-character hex tokens.
 */
#include "local_mcp/state.hpp"

#include <set>

#include <gtest/gtest.h>

#include "local_mcp/token.hpp"

namespace {

TEST(LocalMcpState, NotReadyUntilRecordedThenACopy) {
  local_mcp::LocalMcpState state;
  auto before = local_mcp::local_mcp_info(state);
  ASSERT_FALSE(before.has_value());
  EXPECT_EQ(before.error(), error::Error::failed("local MCP server is not ready yet"));

  local_mcp::record(state, {"t0ken", 4711});
  auto after = local_mcp::local_mcp_info(state);
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->token, "t0ken");
  EXPECT_EQ(after->port, 4711);
  EXPECT_EQ(local_mcp::endpoint_url(after->port), "http://127.0.0.1:4711/mcp");
}

// A token is two 32-digit UUIDs back to back. In each half, index 12 holds the version digit `4`
// and index 16 holds a variant digit from `8` to `b`. All 100 tokens must be distinct.
TEST(LocalMcpToken, TwoVersion4UuidsInSimpleFormAndNewEachTime) {
  std::set<std::string> tokens;
  for (int i = 0; i < 100; ++i) {
    const std::string token = local_mcp::make_token();
    ASSERT_EQ(token.size(), 64u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
    for (std::size_t half : {0u, 32u}) {
      EXPECT_EQ(token[half + 12], '4') << token;
      EXPECT_NE(std::string("89ab").find(token[half + 16]), std::string::npos) << token;
    }
    tokens.insert(token);
  }
  EXPECT_EQ(tokens.size(), 100u);
  // The header value is `"Bearer "` (7 characters) plus the token, so a 64-character token gives
  // 71.
  EXPECT_EQ(local_mcp::expected_authorization(std::string(64, 'a')).size(), 71u);
  EXPECT_EQ(local_mcp::expected_authorization("abc"), "Bearer abc");
}

}  // namespace
