/*
 * Builds the local MCP handler's identity and its tool router. Each tool is added with a name, a
 * description and, for all but list_local_vaults, a parameter record. Each lambda captures a raw
 * pointer to the application, so the App must outlive every router built here, including the one
 * get_tool builds for each lookup. Each lambda hands its parameter record by value to a tool body
 * coroutine from tools.cpp.
 */
#include "local_mcp/local_mcp.hpp"

#include <functional>

#include "local_mcp/tools.hpp"

namespace local_mcp {

using Outcome = boost::asio::awaitable<mcp::ToolOutcome>;

mcp::ServerInfo LocalMcp::get_info() const {
  // Only the instructions are added on top of what with_defaults fills in.
  mcp::ServerInfo info = mcp::ServerInfo::with_defaults("quevra-local", "0.7.1");
  info.instructions =
      "Local tools for the Quevra desktop app: read/write cloned vault docs and open them in the "
      "app.";
  return info;
}

std::optional<mcp::ToolDefinition> LocalMcp::get_tool(std::string_view name) const {
  // A whole router is rebuilt on every call instead of reading router_. Both come from tool_router
  // with the same app, so they hold the same tools.
  const mcp::ToolRouter router = tool_router(*app_);
  if (const auto* route = router.find(name)) return route->definition;
  return std::nullopt;
}

mcp::ToolRouter LocalMcp::tool_router(shell::App& app) {
  // The lambdas capture this pointer, not the reference, so every copy of the router stays bound
  // to the same App.
  shell::App* handle = &app;
  mcp::ToolRouter router;
  router.add("list_local_vaults", "List the project repositories cloned locally on this machine.",
             [handle]() -> Outcome { return list_local_vaults(*handle); });
  router.add("list_local_docs", "List document/attachment paths inside a local vault.",
             vault_param(), std::function([handle](VaultParam p) -> Outcome {
               return list_local_docs(*handle, std::move(p));
             }));
  router.add("read_local_doc", "Read a Markdown document from a local vault.", doc_param(),
             std::function([handle](DocParam p) -> Outcome {
               return read_local_doc(*handle, std::move(p));
             }));
  router.add("write_local_doc", "Create or overwrite a Markdown document in a local vault.",
             write_doc_param(), std::function([handle](WriteDocParam p) -> Outcome {
               return write_local_doc(*handle, std::move(p));
             }));
  router.add("reveal_in_finder", "Reveal a local vault's directory in the OS file manager.",
             vault_param(), std::function([handle](VaultParam p) -> Outcome {
               return reveal_in_finder(*handle, std::move(p));
             }));
  router.add("open_in_app",
             "Open a local vault (and optionally a document) in the Quevra desktop app.",
             open_in_app_param(), std::function([handle](OpenInAppParam p) -> Outcome {
               return open_in_app(*handle, std::move(p));
             }));
  return router;
}

}  // namespace local_mcp
