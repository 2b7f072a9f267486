/*
 * Answers an MCP session's methods independently of the transport. initialize agrees on a protocol
 * version and reports the handler's ServerInfo; handle_request dispatches ping, tools/list and
 * tools/call. A tool call checks params.name and params.arguments, confirms the name through the
 * handler, and awaits the router's body for that name. The resulting ToolOutcome becomes a
 * JSON-RPC success or failure carrying the request's id.
 */
#include "mcp/protocol.hpp"

#include <algorithm>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

namespace mcp {

namespace json = boost::json;

bool is_supported_protocol_version(std::string_view version) {
  return std::find(kProtocolVersions.begin(), kProtocolVersions.end(), version) !=
         kProtocolVersions.end();
}

bool accepts_batches(std::string_view version) {
  // Of the supported versions, only 2025-03-26 takes batches.
  return version == "2025-03-26";
}

ServerInfo ServerInfo::with_defaults(std::string name, std::string version) {
  json::object capabilities;
  // The default capabilities are {"tools": {}}, and the default has no instructions.
  capabilities["tools"] = json::object();
  return {std::move(name), std::move(version), std::nullopt, std::move(capabilities)};
}

std::optional<ToolDefinition> Handler::get_tool(std::string_view name) const {
  // A name the router does not know yields nothing; otherwise the route's definition is returned.
  if (const auto* route = tools().find(name)) return route->definition;
  return std::nullopt;
}

namespace {

const json::object* params_object(const jsonrpc::Request& request) {
  // Absent params and params that are not an object both give null, so callers treat either case
  // as missing fields.
  if (!request.params) return nullptr;
  return request.params->if_object();
}

json::value list_tools(const Handler& handler) {
  json::array tools;
  // Tools are listed in the router's order.
  for (const auto& route : handler.tools().routes()) tools.push_back(route.definition.to_json());
  json::object result;
  result["tools"] = std::move(tools);
  return result;
}

boost::asio::awaitable<jsonrpc::Response> call_tool(std::shared_ptr<Handler> handler,
                                                    jsonrpc::Request request) {
  // When arguments are absent or null, the tool body receives this empty object, copied into
  // argument_object.
  static const json::object kNoArguments;
  const json::object* params = params_object(request);
  const json::value* name = params ? params->if_contains("name") : nullptr;
  // A missing or non-string name gets -32602.
  if (!name || !name->is_string()) {
    co_return jsonrpc::Response::failure(
        request.id, jsonrpc::Error::invalid_params("tools/call needs a tool name as params.name"));
  }
  const json::value* arguments = params->if_contains("arguments");
  // Null arguments are treated like absent ones; any other non-object value is refused.
  if (arguments && !arguments->is_object() && !arguments->is_null()) {
    co_return jsonrpc::Response::failure(
        request.id, jsonrpc::Error::invalid_params(
                        "failed to deserialize parameters: arguments must be an object"));
  }
  const std::string tool_name(name->get_string());
  // An unknown name gets -32602 naming it, before the route is fetched.
  if (!handler->get_tool(tool_name)) {
    co_return jsonrpc::Response::failure(
        request.id, jsonrpc::Error::invalid_params("Unknown tool: " + tool_name));
  }
  const auto* route = handler->tools().find(tool_name);
  json::object argument_object =
      arguments && arguments->is_object() ? arguments->get_object() : kNoArguments;
  ToolOutcome outcome = co_await route->body(std::move(argument_object));
  // The tool's own error becomes the JSON-RPC error of the response.
  if (!outcome) co_return jsonrpc::Response::failure(request.id, outcome.error());
  co_return jsonrpc::Response::success(request.id, outcome->to_json());
}

}  // namespace

boost::system::result<Initialized, jsonrpc::Error> initialize(const Handler& handler,
                                                              const jsonrpc::Request& request) {
  const json::object* params = params_object(request);
  const json::value* requested = params ? params->if_contains("protocolVersion") : nullptr;
  // Absent params, or a protocolVersion given as a number, gets -32602.
  if (!requested || !requested->is_string()) {
    return jsonrpc::Error::invalid_params("initialize needs params.protocolVersion as a string");
  }
  std::string version(requested->get_string());
  // An unsupported version such as "2024-11-05" is not an error: the answer offers
  // kLatestProtocolVersion instead.
  if (!is_supported_protocol_version(version)) version = std::string(kLatestProtocolVersion);

  const ServerInfo info = handler.get_info();
  json::object server_info;
  server_info["name"] = info.name;
  server_info["version"] = info.version;
  json::object result;
  result["protocolVersion"] = version;
  // The handler's capabilities are sent exactly as given.
  result["capabilities"] = info.capabilities;
  result["serverInfo"] = std::move(server_info);
  if (info.instructions) result["instructions"] = *info.instructions;
  // The agreed version is returned beside the response so that the caller can keep it for the
  // session, for example to consult accepts_batches.
  return Initialized{jsonrpc::Response::success(request.id, std::move(result)), std::move(version)};
}

boost::asio::awaitable<jsonrpc::Response> handle_request(std::shared_ptr<Handler> handler,
                                                         jsonrpc::Request request) {
  // ping answers with an empty object.
  if (request.method == "ping") co_return jsonrpc::Response::success(request.id, json::object());
  if (request.method == "tools/list") {
    co_return jsonrpc::Response::success(request.id, list_tools(*handler));
  }
  if (request.method == "tools/call") co_return co_await call_tool(handler, std::move(request));
  // Every other method gets -32601, including initialize when it reaches this function.
  co_return jsonrpc::Response::failure(request.id, jsonrpc::Error::method_not_found());
}

}  // namespace mcp
