#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "error/error.hpp"

namespace local_mcp {

// The running local MCP server: the bearer token of this launch and the port on 127.0.0.1.
struct LocalMcpInfo {
  std::string token;
  std::uint16_t port = 0;
};

// Managed state: empty until the server task has bound its listener, then set once.
struct LocalMcpState {
  std::mutex mutex;
  std::optional<LocalMcpInfo> info;
};

// A copy of the recorded server, or Error::Failed "local MCP server is not ready yet".
error::Result<LocalMcpInfo> local_mcp_info(LocalMcpState& state);

// Records the bound server; called once by the server task.
void record(LocalMcpState& state, LocalMcpInfo info);

// "http://127.0.0.1:{port}/mcp".
std::string endpoint_url(std::uint16_t port);

}  // namespace local_mcp
