/*
 * Both reading and writing the recorded server info lock the state's mutex. The file also builds
 * the endpoint URL from a port.
 */
#include "local_mcp/state.hpp"

#include <fmt/format.h>

namespace local_mcp {

error::Result<LocalMcpInfo> local_mcp_info(LocalMcpState& state) {
  std::lock_guard lock(state.mutex);
  if (!state.info) return error::Error::failed("local MCP server is not ready yet");
  // A copy is returned while the lock is held, so callers keep a matching token and port after the
  // lock is released.
  return *state.info;
}

void record(LocalMcpState& state, LocalMcpInfo info) {
  std::lock_guard lock(state.mutex);
  state.info = std::move(info);
}

std::string endpoint_url(std::uint16_t port) {
  return fmt::format("http://127.0.0.1:{}/mcp", port);
}

}  // namespace local_mcp
