/*
 * Builds the JSON that clients see for tool definitions and call results, and the schema used by
 * tools without parameters. `ToolRouter` keeps its routes in a vector in the order they were
 * added, and looks them up with a linear scan by exact name.
 */
#include "mcp/tool.hpp"

#include <boost/json/array.hpp>

namespace mcp {

namespace json = boost::json;

json::value ToolDefinition::to_json() const {
  json::object object;
  object["name"] = name;
  object["description"] = description;
  object["inputSchema"] = input_schema;
  return object;
}

json::value CallToolResult::to_json() const {
  json::array content;
  // Each text becomes one `{"type":"text"}` item; with no texts, `content` is an empty array.
  for (const auto& text : texts) {
    json::object item;
    item["type"] = "text";
    item["text"] = text;
    content.push_back(std::move(item));
  }
  json::object object;
  object["content"] = std::move(content);
  object["isError"] = is_error;
  return object;
}

jsonrpc::Error invalid_arguments(const DecodeFailure& failure) {
  return jsonrpc::Error::invalid_params("failed to deserialize parameters: " + failure.text);
}

json::object empty_object_schema() {
  json::object schema;
  schema["$schema"] = "https://json-schema.org/draft/2020-12/schema";
  schema["type"] = "object";
  schema["properties"] = json::object();
  return schema;
}

ToolRouter& ToolRouter::add(ToolDefinition definition, ToolBody body) {
  // Duplicate names are not rejected; `find` returns the route that was added first.
  routes_.push_back({std::move(definition), std::move(body)});
  return *this;
}

ToolRouter& ToolRouter::add(std::string name, std::string description,
                            std::function<boost::asio::awaitable<ToolOutcome>()> body) {
  return add(ToolDefinition{std::move(name), std::move(description), empty_object_schema()},
             [body = std::move(body)](json::object) { return body(); });
}

const ToolRouter::Route* ToolRouter::find(std::string_view name) const {
  for (const auto& route : routes_) {
    if (route.definition.name == name) return &route;
  }
  return nullptr;
}

}  // namespace mcp
