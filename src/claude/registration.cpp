#include <fmt/format.h>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include "claude/claude.hpp"
#include "process/text.hpp"

namespace claude {

namespace json = boost::json;

namespace {

error::Error unsupported_endpoint(std::string_view endpoint) {
  return error::Error::refused(fmt::format("unsupported MCP endpoint: {}", endpoint));
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

error::Result<void> validate_mcp_registration(std::string_view endpoint, std::string_view token) {
  std::string_view remainder;
  bool secure = false;
  if (starts_with(endpoint, "https://")) {
    remainder = endpoint.substr(8);
    secure = true;
  } else if (starts_with(endpoint, "http://")) {
    remainder = endpoint.substr(7);
  } else {
    return unsupported_endpoint(endpoint);
  }
  const std::string_view authority = remainder.substr(0, remainder.find('/'));
  if (authority.empty() || authority.find('@') != std::string_view::npos) {
    return unsupported_endpoint(endpoint);
  }
  const std::string_view host = authority.substr(0, authority.find(':'));
  if (secure ? host.empty() : (host != "localhost" && host != "127.0.0.1")) {
    return unsupported_endpoint(endpoint);
  }
  if (!ends_with(endpoint, "/functions/v1/mcp")) return unsupported_endpoint(endpoint);
  if (!starts_with(token, PAT_PREFIX) || process::has_white_space(token)) {
    return error::Error::refused("invalid Quevra PAT");
  }
  return error::ok();
}

std::string http_server_entry(std::string_view url, std::string_view token) {
  return json::serialize(
      json::object{{"type", "http"},
                   {"url", url},
                   {"headers", json::object{{"Authorization", fmt::format("Bearer {}", token)}}}});
}

process::Command add_json_from_standard_input(const std::string& tool, std::string_view name,
                                              std::string_view entry) {
  // The entry reaches the shell in its environment, which only the user can read, and the tool on
  // its standard input: the shell writes a here-document from its own memory, and the expansion
  // of the entry is not read again as shell text. The tool's command line holds no secret.
  static constexpr const char* script =
      "entry=$QUEVRA_MCP_SERVER_ENTRY\n"
      "unset QUEVRA_MCP_SERVER_ENTRY\n"
      "exec \"$0\" mcp add-json --scope user \"$1\" - <<END_OF_ENTRY\n"
      "$entry\n"
      "END_OF_ENTRY\n";
  process::Command command("/bin/sh", {"-c", script, tool, std::string(name)});
  command.env("QUEVRA_MCP_SERVER_ENTRY", std::string(entry));
  return command;
}

error::Result<std::string> claude_mcp_add_http(
    std::string_view name, std::string_view url, std::string_view token,
    const std::shared_ptr<process::LiveGroups>& live_groups) {
  const auto found = TRY(resolve_executable("claude", live_groups));
  if (!found) return error::Error::refused(std::string(CLI_NOT_FOUND));
  const std::string& tool = *found;
  // The name may not have been registered before, so the removal may fail.
  (void)run_command(process::Command(tool, {"mcp", "remove", "--scope", "user", std::string(name)}),
                    tool, live_groups);
  // Not `mcp add --header`: every user of the machine can read a command line, and the token
  // lets whoever holds it read and write the vaults.
  return run_command(add_json_from_standard_input(tool, name, http_server_entry(url, token)), tool,
                     live_groups);
}

error::Result<std::string> register_claude_mcp_blocking(
    std::string_view endpoint, std::string_view token,
    const std::shared_ptr<process::LiveGroups>& live_groups) {
  TRY(validate_mcp_registration(endpoint, token));
  return claude_mcp_add_http(HOSTED_SERVER_NAME, endpoint, token, live_groups);
}

}  // namespace claude
