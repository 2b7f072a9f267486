#include "mcp/origin.hpp"

#include <gtest/gtest.h>

namespace {

// The port must match exactly and must be present. Anything after the port, other loopback
// addresses and `[::1]` are all refused in `Host`.
TEST(McpOrigin, HostMustNameThisLoopbackServer) {
  struct {
    const char* host;
    bool accepted;
  } const cases[] = {
      {"127.0.0.1:4100", true},
      {"localhost:4100", true},
      {"LocalHost:4100", true},
      {"127.0.0.1:4101", false},
      {"127.0.0.1", false},
      {"localhost", false},
      {"evil.example:4100", false},
      {"127.0.0.2:4100", false},
      {"[::1]:4100", false},
      {"127.0.0.1:4100.evil", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mcp::http::is_loopback_host(c.host, 4100), c.accepted) << c.host;
  }
}

// Scheme and host are compared without regard to case, and `[::1]` is allowed here. A colon must
// be followed by digits. Other schemes, the literal `null`, and hosts that only start with a
// loopback name are refused.
TEST(McpOrigin, OriginMustBeALoopbackPage) {
  struct {
    const char* origin;
    bool accepted;
  } const cases[] = {
      {"http://localhost:3000", true},
      {"http://127.0.0.1", true},
      {"https://localhost", true},
      {"http://[::1]:8080", true},
      {"HTTP://LOCALHOST:3000", true},
      {"http://evil.example", false},
      {"http://localhost.evil.example", false},
      {"http://127.0.0.1.evil.example:80", false},
      {"null", false},
      {"app://localhost", false},
      {"http://localhost:abc", false},
      {"http://localhost:", false},
      {"file://", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mcp::http::is_loopback_origin(c.origin), c.accepted) << c.origin;
  }
}

// A missing `Host` is refused, and so is a second `Host` even when the first one is right; a
// request with no `Origin` passes.
TEST(McpOrigin, RefusesWrongHostOrForeignOriginWith403) {
  struct {
    std::vector<std::pair<const char*, const char*>> headers;
    bool refused;
  } const cases[] = {
      {{{"Host", "127.0.0.1:4100"}}, false},
      {{{"Host", "localhost:4100"}, {"Origin", "http://localhost:5173"}}, false},
      {{}, true},
      {{{"Host", "evil.example:4100"}}, true},
      {{{"Host", "127.0.0.1:4100"}, {"Host", "evil.example"}}, true},
      {{{"Host", "127.0.0.1:4100"}, {"Origin", "https://evil.example"}}, true},
  };
  for (const auto& c : cases) {
    mcp::http::RequestHead head;
    for (const auto& [name, value] : c.headers) head.insert(name, value);
    auto refusal = mcp::http::check_host_and_origin(head, 4100);
    EXPECT_EQ(refusal.has_value(), c.refused);
    // A refusal must carry status 403, not just be present.
    if (refusal) EXPECT_EQ(refusal->result(), mcp::http::Status::forbidden);
  }
}

}  // namespace
