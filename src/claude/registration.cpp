#include <fmt/format.h>

#include "claude/claude.hpp"
#include "process/text.hpp"

namespace claude {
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

error::Result<std::string> claude_mcp_add_http(
    std::string_view name, std::string_view url, std::string_view token,
    const std::shared_ptr<process::LiveGroups>& live_groups) {
  const auto found = TRY(resolve_executable("claude", live_groups));
  if (!found) return error::Error::refused(std::string(CLI_NOT_FOUND));
  const std::string& tool = *found;
  // The name may not have been registered before, so the removal may fail.
  (void)run_command(process::Command(tool, {"mcp", "remove", "--scope", "user", std::string(name)}),
                    tool, live_groups);
  const std::string header = fmt::format("Authorization: Bearer {}", token);
  return run_command(
      process::Command(tool, {"mcp", "add", "--scope", "user", "--transport", "http",
                              std::string(name), std::string(url), "--header", header}),
      tool, live_groups);
}

error::Result<std::string> register_claude_mcp_blocking(
    std::string_view endpoint, std::string_view token,
    const std::shared_ptr<process::LiveGroups>& live_groups) {
  TRY(validate_mcp_registration(endpoint, token));
  return claude_mcp_add_http(HOSTED_SERVER_NAME, endpoint, token, live_groups);
}

}  // namespace claude
