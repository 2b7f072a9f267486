#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>

#include "mcp/tool.hpp"

namespace mcp {

// What the server tells a client about itself in the initialize result.
struct ServerInfo {
  std::string name;
  std::string version;
  std::optional<std::string> instructions;
  boost::json::object capabilities;  // by default the tools capability alone

  static ServerInfo with_defaults(std::string name, std::string version);
};

// The server side of one MCP session: made by the factory when a client initializes, dropped
// when the session ends.
class Handler {
 public:
  virtual ~Handler() = default;

  virtual ServerInfo get_info() const = 0;
  virtual const ToolRouter& tools() const = 0;
  // The definition of one tool, or nothing for a name no tool has.
  virtual std::optional<ToolDefinition> get_tool(std::string_view name) const;
};

using HandlerFactory = std::function<std::shared_ptr<Handler>()>;

}  // namespace mcp
