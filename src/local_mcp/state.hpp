#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace local_mcp {

// The bearer token and port of the running local MCP server.
struct LocalMcpInfo {
  std::string token;
  std::uint16_t port = 0;
};

// Managed state: no info until the server is bound.
struct LocalMcpState {
  std::mutex mutex;
  std::optional<LocalMcpInfo> info;
};

}  // namespace local_mcp
