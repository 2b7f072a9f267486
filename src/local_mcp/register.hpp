#pragma once

#include <string>

#include <boost/asio/awaitable.hpp>

#include "error/error.hpp"
#include "shell/app.hpp"

namespace local_mcp {

// The name the local server is registered under with the `claude` tool.
inline constexpr std::string_view kServerName = "quevra-local";

// Registers the running local server with the `claude` tool in the user's scope, as
// `quevra-local` at its URL with this launch's token, replacing an earlier registration. Refuses
// with "local MCP server is not ready yet" (without running the tool) until the server is bound.
// Answers the tool's output.
boost::asio::awaitable<error::Result<std::string>> register_local_mcp(shell::App& app);

}  // namespace local_mcp
