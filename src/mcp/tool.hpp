#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <boost/system/result.hpp>

#include "jsonrpc/message.hpp"
#include "mcp/params.hpp"

namespace mcp {

// A tool as clients see it in tools/list.
struct ToolDefinition {
  std::string name;
  std::string description;
  boost::json::object input_schema;

  boost::json::value to_json() const;
};

// The result of a successful tool call: its text content items.
struct CallToolResult {
  std::vector<std::string> texts;
  bool is_error = false;

  static CallToolResult text(std::string text) { return {{std::move(text)}, false}; }
  boost::json::value to_json() const;
};

// A tool call's answer: its result, or the JSON-RPC error that the tools/call request gets.
using ToolOutcome = boost::system::result<CallToolResult, jsonrpc::Error>;

// The arguments of a call (absent arguments are an empty object) to the tool's answer.
using ToolBody = std::function<boost::asio::awaitable<ToolOutcome>(boost::json::object arguments)>;

// The error for arguments that do not decode into a tool's parameter record.
jsonrpc::Error invalid_arguments(const DecodeFailure& failure);

// The schema of a tool without parameters: an empty object.
boost::json::object empty_object_schema();

// The tools of one handler, by name, in the order they were added.
class ToolRouter {
 public:
  struct Route {
    ToolDefinition definition;
    ToolBody body;
  };

  ToolRouter& add(ToolDefinition definition, ToolBody body);

  // A tool that takes no parameters; its arguments, whatever they hold, are ignored.
  ToolRouter& add(std::string name, std::string description,
                  std::function<boost::asio::awaitable<ToolOutcome>()> body);

  // A tool whose arguments are decoded into the record P before `body` runs; arguments that do not
  // decode are refused with -32602 and the body does not run.
  template <class P>
  ToolRouter& add(std::string name, std::string description, const Record<P>& record,
                  std::function<boost::asio::awaitable<ToolOutcome>(P)> body) {
    auto decode = [record](const boost::json::object& arguments) {
      return record.decode(arguments);
    };
    return add(ToolDefinition{std::move(name), std::move(description), record.schema()},
               [decode, body = std::move(body)](
                   boost::json::object arguments) -> boost::asio::awaitable<ToolOutcome> {
                 auto params = decode(arguments);
                 if (!params) co_return invalid_arguments(params.error());
                 co_return co_await body(std::move(*params));
               });
  }

  // Exact, case-sensitive look-up.
  const Route* find(std::string_view name) const;
  const std::vector<Route>& routes() const { return routes_; }

 private:
  std::vector<Route> routes_;
};

}  // namespace mcp
