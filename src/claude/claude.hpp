#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "process/command.hpp"
#include "process/live_groups.hpp"

// The user's own `claude` command-line tool: finding it (and `node`, `npx`, `bun`), registering
// MCP servers with it, and opening it on a vault in a terminal. Every program runs as a short
// child process with a 30-second limit; every function here except the pure ones blocks.
namespace claude {

// The limit of every child process of this module.
inline constexpr std::chrono::seconds COMMAND_TIMEOUT{30};
// The prefix of every personal access token that the hosted service issues.
inline constexpr std::string_view PAT_PREFIX = "quevra_pat_";
// The tool's name for the hosted MCP server.
inline constexpr std::string_view HOSTED_SERVER_NAME = "quevra";
// The folder of the terminal scripts, in the per-user temporary folder.
inline constexpr std::string_view SCRIPTS_FOLDER = "quevra-claude";

// The refusal when the tool cannot be found.
inline constexpr std::string_view CLI_NOT_FOUND = "claude CLI not found on this machine";

// What `detect_claude_cli` answers.
struct ClaudeCliInfo {
  bool found = false;
  std::optional<std::string> path;
  std::optional<std::string> version;
};

// Runs `command` to completion under COMMAND_TIMEOUT, its group listed in `live_groups`; errors
// are Error::Failed "failed to spawn {label}: {}", the child's trimmed standard error,
// "`{label}` failed", "`{label}` timed out after 30s" or "failed to wait for child: {}".
error::Result<std::string> run_command(const process::Command& command, std::string_view label,
                                       const std::shared_ptr<process::LiveGroups>& live_groups);

// The absolute path of the program `name`: the last line beginning with "/" that the user's
// login shell prints for `command -v`, else the first executable regular file of that name in
// $HOME/.local/bin, $HOME/.claude/local, /opt/homebrew/bin and /usr/local/bin (none of them when
// HOME is not set). Nothing when not found; never an error.
error::Result<std::optional<std::string>> resolve_executable(
    std::string_view name, const std::shared_ptr<process::LiveGroups>& live_groups);

// The login shell: SHELL, else the account's shell, else "/bin/sh".
std::string login_shell();

// The tool's configuration entry of an HTTP MCP server at `url` whose Authorization header is
// the bearer `token`, as JSON.
std::string http_server_entry(std::string_view url, std::string_view token);

// `tool mcp add-json --scope user <name> -`, run through /bin/sh so that the JSON `entry` reaches
// the tool on its standard input and stands on no command line.
process::Command add_json_from_standard_input(const std::string& tool, std::string_view name,
                                              std::string_view entry);

// Registers the HTTP MCP server `name` at `url` with the tool in the user's scope, with the
// bearer `token` as its Authorization header, replacing an earlier registration of that name.
// The token never stands on a command line. Answers the tool's trimmed output.
error::Result<std::string> claude_mcp_add_http(
    std::string_view name, std::string_view url, std::string_view token,
    const std::shared_ptr<process::LiveGroups>& live_groups);

// Checks the hosted MCP endpoint and the personal access token before they are handed to the
// tool or an agent: Error::Refused "unsupported MCP endpoint: {}" or "invalid Quevra PAT".
error::Result<void> validate_mcp_registration(std::string_view endpoint, std::string_view token);

// `text` as one single-quoted word of a POSIX shell.
std::string shell_quote(std::string_view text);

// The script that changes into the vault and replaces itself with the tool, given the extra
// folders with --add-dir and the prompt, each quoted.
std::string terminal_script(const std::filesystem::path& tool, const std::filesystem::path& vault,
                            const std::vector<std::filesystem::path>& extra_folders,
                            const std::optional<std::string>& prompt);

// Writes the terminal script into the scripts folder and opens it in the user's terminal
// emulator, which is started detached; returns once it has started.
error::Result<void> open_terminal_with_claude(
    const std::filesystem::path& tool, const std::filesystem::path& vault,
    const std::vector<std::filesystem::path>& extra_folders,
    const std::optional<std::string>& prompt);

// The work of the three commands, run on the blocking pool.
ClaudeCliInfo detect_claude_cli_blocking(const std::shared_ptr<process::LiveGroups>& live_groups);
error::Result<std::string> register_claude_mcp_blocking(
    std::string_view endpoint, std::string_view token,
    const std::shared_ptr<process::LiveGroups>& live_groups);
// With the vault folders already found.
error::Result<void> open_vault_in_claude_code_blocking(
    const std::filesystem::path& vault, const std::vector<std::filesystem::path>& extra_folders,
    const std::optional<std::string>& prompt,
    const std::shared_ptr<process::LiveGroups>& live_groups);

}  // namespace claude
