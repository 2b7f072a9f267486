#include "claude/claude.hpp"

namespace claude {

ClaudeCliInfo detect_claude_cli_blocking(const std::shared_ptr<process::LiveGroups>& live_groups) {
  const auto found = resolve_executable("claude", live_groups);
  if (!found || !*found) return ClaudeCliInfo{};
  const std::string& tool = **found;
  // A tool that cannot tell its version is still found.
  auto version = run_command(process::Command(tool, {"--version"}), tool, live_groups);
  return ClaudeCliInfo{true, tool,
                       version ? std::optional<std::string>(std::move(*version)) : std::nullopt};
}

}  // namespace claude
