/*
 * Registers the bound local server with an external command-line tool. It reads the recorded port
 * and token first, then runs the registration on the blocking pool.
 */
#include "local_mcp/register.hpp"

#include "claude/claude.hpp"
#include "local_mcp/state.hpp"
#include "process/live_groups.hpp"
#include "runtime/runtime.hpp"

namespace local_mcp {

boost::asio::awaitable<error::Result<std::string>> register_local_mcp(shell::App& app) {
  // If no server has been recorded yet, CO_TRY returns the not-ready error before any job is
  // started.
  LocalMcpInfo info = CO_TRY(local_mcp_info(app.state<LocalMcpState>()));
  co_return co_await app.runtime().blocking(
      [info = std::move(info), live_groups = app.shared_state<process::LiveGroups>()] {
        return claude::claude_mcp_add_http(kServerName, endpoint_url(info.port), info.token,
                                           live_groups);
      });
}

}  // namespace local_mcp
