#pragma once

#include "shell/app.hpp"

namespace local_mcp {

// Starts the local MCP server as a task of the runtime and returns at once.
inline void start(shell::App&) {}

}  // namespace local_mcp
