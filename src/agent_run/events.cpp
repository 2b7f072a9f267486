/*
 * Builds each `onEvent` message as one JSON object. Its first key, "kind", names the event and is
 * followed by that event's own fields. An absent optional value becomes JSON null instead of being
 * left out, so every message of one kind carries the same keys.
 */
#include "agent_run/events.hpp"

#include <boost/json/object.hpp>

namespace agent_run::events {

namespace json = boost::json;

json::value status(std::string_view status) {
  return json::object{{"kind", "status"}, {"status", status}};
}

json::value config_options(const std::optional<json::value>& options) {
  // A null "configOptions" is sent when the agent gave no options.
  return json::object{{"kind", "config_options"},
                      {"configOptions", options ? *options : json::value(nullptr)}};
}

json::value config_error(std::string_view message) {
  return json::object{{"kind", "config_error"}, {"message", message}};
}

json::value session_update(const json::value& update) {
  return json::object{{"kind", "session_update"}, {"update", update}};
}

json::value permission_request(std::string_view id, std::string_view title,
                               const std::optional<std::string>& tool_call_id,
                               const json::value& options) {
  // "toolCallId" is null when the request names no tool call.
  return json::object{{"kind", "permission_request"},
                      {"id", id},
                      {"title", title},
                      {"toolCallId", tool_call_id ? json::value(*tool_call_id) : nullptr},
                      {"options", options}};
}

json::value result(std::string_view stop_reason) {
  return json::object{{"kind", "result"}, {"stopReason", stop_reason}};
}

json::value error(std::string_view message) {
  return json::object{{"kind", "error"}, {"message", message}};
}

json::value exit(bool stopped) {
  // "code" is always null in this message.
  return json::object{{"kind", "exit"}, {"stopped", stopped}, {"code", nullptr}};
}

}  // namespace agent_run::events
