/*
 * Builds the JSON parameters of the client's ACP requests, and checks the fields it needs in the
 * agent's answers and requests. The writers return plain JSON values. Each reader returns a Result
 * whose failure is an invalid-params error, with data that is a text naming the field at fault;
 * the helpers in the anonymous namespace build it. Fields the client only passes on are copied as
 * whole JSON values, and their insides are not checked.
 */
#include "acp/messages.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

namespace acp {

namespace json = boost::json;

namespace {

// Every reader failure goes through here, so callers see code -32602 with a short explanation
// string as data.
Error invalid(std::string what) {
  Error error = Error::invalid_params();
  error.data = json::value(std::move(what));
  return error;
}

const json::object* as_object(const json::value& value) {
  return value.if_object();
}

// Null when value is not an object or lacks the key, so lookups can chain through missing levels
// without separate checks.
const json::value* member(const json::value& value, std::string_view key) {
  const auto* object = as_object(value);
  return object ? object->if_contains(key) : nullptr;
}

// Fails both when the key is missing and when it holds a non-string, for example a numeric
// sessionId.
Result<std::string> text_member(const json::value& value, std::string_view key) {
  const auto* found = member(value, key);
  if (!found || !found->is_string()) return invalid(std::string(key) + " must be a text");
  return std::string(found->get_string());
}

}  // namespace

json::value initialize_params(const ClientInfo& client) {
  return json::object{
      {"protocolVersion", kProtocolVersion},
      {"clientCapabilities",
       json::object{{"fs", json::object{{"readTextFile", false}, {"writeTextFile", false}}},
                    {"terminal", false}}},
      {"clientInfo", json::object{{"name", client.name}, {"version", client.version}}},
  };
}

Result<InitializeResponse> read_initialize_response(const json::value& result) {
  if (!as_object(result)) return invalid("the initialize answer must be an object");
  InitializeResponse response;
  if (const auto* capabilities = member(result, "agentCapabilities")) {
    if (const auto* mcp = member(*capabilities, "mcpCapabilities")) {
      const auto* http = member(*mcp, "http");
      // Anything but a literal true leaves http_mcp false, including a string "true" or a missing
      // agentCapabilities, mcpCapabilities or http member.
      response.http_mcp = http && http->is_bool() && http->get_bool();
    }
  }
  // Copied as is, whatever its JSON type; the field stays null when authMethods is absent.
  if (const auto* methods = member(result, "authMethods")) response.auth_methods = *methods;
  return response;
}

json::value to_json(const NewSessionRequest& request) {
  json::array directories;
  for (const auto& directory : request.additional_directories) directories.emplace_back(directory);
  json::array servers;
  for (const auto& server : request.mcp_servers) {
    json::array headers;
    for (const auto& header : server.headers) {
      headers.emplace_back(json::object{{"name", header.name}, {"value", header.value}});
    }
    // The type is always "http", and headers become name/value objects in the request's order.
    servers.emplace_back(json::object{{"type", "http"},
                                      {"name", server.name},
                                      {"url", server.url},
                                      {"headers", std::move(headers)}});
  }
  json::object params{{"cwd", request.cwd},
                      {"additionalDirectories", std::move(directories)},
                      {"mcpServers", std::move(servers)}};
  // _meta is added only when meta holds a value, so a request without it omits the key instead of
  // sending null.
  if (request.meta) params["_meta"] = *request.meta;
  return params;
}

Result<NewSessionResponse> read_new_session_response(const json::value& result) {
  auto session_id = text_member(result, "sessionId");
  if (!session_id) return std::move(session_id).error();
  NewSessionResponse response{std::move(session_id).value(), std::nullopt};
  // A null configOptions counts as absent and leaves config_options empty; any other value is kept
  // without checking its type.
  if (const auto* options = member(result, "configOptions"); options && !options->is_null()) {
    response.config_options = *options;
  }
  return response;
}

json::value authenticate_params(const std::string& method_id) {
  return json::object{{"methodId", method_id}};
}

json::value set_config_option_params(const std::string& session_id, const std::string& config_id,
                                     const std::string& value) {
  return json::object{{"sessionId", session_id}, {"configId", config_id}, {"value", value}};
}

Result<json::value> read_config_options(const json::value& result) {
  const auto* options = member(result, "configOptions");
  // Unlike a new-session answer, configOptions here must be present and an array; null fails.
  if (!options || !options->is_array()) return invalid("configOptions must be an array");
  return *options;
}

json::value prompt_params(const std::string& session_id, const std::string& text) {
  return json::object{{"sessionId", session_id},
                      {"prompt", json::array{json::object{{"type", "text"}, {"text", text}}}}};
}

Result<std::optional<std::string>> read_stop_reason(const json::value& result) {
  // A non-object answer fails, but a missing or non-string stopReason still succeeds, with an
  // empty optional.
  if (!as_object(result)) return invalid("the prompt answer must be an object");
  const auto* reason = member(result, "stopReason");
  if (!reason || !reason->is_string()) return std::optional<std::string>();
  return std::optional<std::string>(std::string(reason->get_string()));
}

json::value cancel_params(const std::string& session_id) {
  return json::object{{"sessionId", session_id}};
}

Result<SessionNotification> read_session_notification(const json::value& params) {
  auto session_id = text_member(params, "sessionId");
  if (!session_id) return std::move(session_id).error();
  const auto* update = member(params, "update");
  // The update is only checked to be an object; its kind and contents are passed on unexamined.
  if (!update || !update->is_object()) return invalid("update must be an object");
  return SessionNotification{std::move(session_id).value(), *update};
}

Result<RequestPermission> read_request_permission(const json::value& params) {
  // All three fields are required, and they are checked in the order sessionId, toolCall, options,
  // so only the first failure is reported.
  auto session_id = text_member(params, "sessionId");
  if (!session_id) return std::move(session_id).error();
  const auto* tool_call = member(params, "toolCall");
  if (!tool_call || !tool_call->is_object()) return invalid("toolCall must be an object");
  const auto* options = member(params, "options");
  if (!options || !options->is_array()) return invalid("options must be an array");
  return RequestPermission{std::move(session_id).value(), *tool_call, *options};
}

json::value to_json(const PermissionOutcome& outcome) {
  // A chosen option gives {"outcome":{"outcome":"selected","optionId":...}}; an empty optional
  // gives the cancelled form, which has no optionId.
  if (outcome.selected_option) {
    return json::object{
        {"outcome", json::object{{"outcome", "selected"}, {"optionId", *outcome.selected_option}}}};
  }
  return json::object{{"outcome", json::object{{"outcome", "cancelled"}}}};
}

}  // namespace acp
