#pragma once

#include <optional>
#include <string>
#include <vector>

#include <boost/json/value.hpp>

#include "acp/result.hpp"

// The ACP messages the client sends and reads, in protocol version 1's published JSON forms.
// Objects that the client only passes on (configuration options, updates, permission options)
// stay JSON values as the agent wrote them.
namespace acp {

namespace method {
inline constexpr const char* initialize = "initialize";
inline constexpr const char* authenticate = "authenticate";
inline constexpr const char* session_new = "session/new";
inline constexpr const char* session_set_config_option = "session/set_config_option";
inline constexpr const char* session_prompt = "session/prompt";
inline constexpr const char* session_cancel = "session/cancel";
inline constexpr const char* session_update = "session/update";
inline constexpr const char* session_request_permission = "session/request_permission";
}  // namespace method

inline constexpr int kProtocolVersion = 1;

// ACP's "Authentication required".
inline constexpr std::int64_t kAuthRequired = -32000;

struct ClientInfo {
  std::string name;
  std::string version;
};

// initialize: protocol version 1 and a client that offers no file system and no terminal.
boost::json::value initialize_params(const ClientInfo& client);

struct InitializeResponse {
  bool http_mcp = false;            // agentCapabilities.mcpCapabilities.http
  boost::json::value auth_methods;  // authMethods as sent (null when absent)
};
Result<InitializeResponse> read_initialize_response(const boost::json::value& result);

struct HttpHeader {
  std::string name;
  std::string value;
};

struct HttpMcpServer {
  std::string name;
  std::string url;
  std::vector<HttpHeader> headers;
};

struct NewSessionRequest {
  std::string cwd;
  std::vector<std::string> additional_directories;
  std::vector<HttpMcpServer> mcp_servers;
  std::optional<boost::json::value> meta;
};
boost::json::value to_json(const NewSessionRequest& request);

struct NewSessionResponse {
  std::string session_id;
  std::optional<boost::json::value> config_options;  // absent or null: none reported
};
Result<NewSessionResponse> read_new_session_response(const boost::json::value& result);

boost::json::value authenticate_params(const std::string& method_id);

boost::json::value set_config_option_params(const std::string& session_id,
                                            const std::string& config_id, const std::string& value);
// The full new configOptions of a set_config_option answer.
Result<boost::json::value> read_config_options(const boost::json::value& result);

// session/prompt with one text content block.
boost::json::value prompt_params(const std::string& session_id, const std::string& text);
// The stop reason of a prompt answer: its text, or nothing when it is not a text.
Result<std::optional<std::string>> read_stop_reason(const boost::json::value& result);

boost::json::value cancel_params(const std::string& session_id);

// session/update as the agent sends it.
struct SessionNotification {
  std::string session_id;
  boost::json::value update;
};
Result<SessionNotification> read_session_notification(const boost::json::value& params);

// session/request_permission as the agent sends it.
struct RequestPermission {
  std::string session_id;
  boost::json::value tool_call;
  boost::json::value options;  // the permission options, in the agent's order
};
Result<RequestPermission> read_request_permission(const boost::json::value& params);

// The answer to a permission request: an option chosen, or the request cancelled.
struct PermissionOutcome {
  std::optional<std::string> selected_option;  // nothing: cancelled
  static PermissionOutcome selected(std::string option_id) { return {std::move(option_id)}; }
  static PermissionOutcome cancelled() { return {}; }
};
boost::json::value to_json(const PermissionOutcome& outcome);

}  // namespace acp
