#pragma once

#include "shell/app.hpp"

namespace local_mcp {

// Makes this launch's bearer token and spawns the server task on the app's runtime, then returns
// at once. The task binds 127.0.0.1 on a port the system chooses, records the token and the port
// in LocalMcpState, and serves MCP at /mcp behind the bearer check until the process ends. Its
// failures are lines on standard error: "local MCP: failed to bind: {}", "local MCP: failed to read
// local addr: {}", "local MCP: server error: {}".
void start(shell::App& app);

}  // namespace local_mcp
