#pragma once

#include <optional>
#include <string_view>

#include "mcp/handler.hpp"
#include "shell/app.hpp"

namespace local_mcp {

// The handler of one MCP session of the local server: the server's identity and the six vault
// tools, bound to the application handle.
class LocalMcp : public mcp::Handler {
 public:
  explicit LocalMcp(shell::App& app) : app_(&app), router_(tool_router(app)) {}

  // quevra-local 0.7.1 with its instructions and the tools capability alone.
  mcp::ServerInfo get_info() const override;
  const mcp::ToolRouter& tools() const override { return router_; }
  // Looks the name up in a freshly built router: exact and case-sensitive.
  std::optional<mcp::ToolDefinition> get_tool(std::string_view name) const override;

  // The six tools, in this order: list_local_vaults, list_local_docs, read_local_doc,
  // write_local_doc, reveal_in_finder, open_in_app.
  static mcp::ToolRouter tool_router(shell::App& app);

 private:
  shell::App* app_;
  mcp::ToolRouter router_;
};

}  // namespace local_mcp
