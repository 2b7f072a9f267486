#pragma once

#include <string_view>

#include <boost/json/value.hpp>

// The automatic permission policy of supervised agent sessions: the tools that are approved
// without asking the user. Pure functions; they never fail.
namespace agent_permissions {

// True for the tools of the product's own MCP servers, the agent's file tools, and a Bash call
// whose command (trimmed of white space) is a safe `git` command. `raw_input` is the tool call's
// `rawInput`, or null when it has none.
bool is_auto_allowed(std::string_view tool_name, const boost::json::value* raw_input);

// True if `command_line` runs nothing but `git`: no shell syntax that could start or redirect
// anything else, no `config` subcommand, and no option that makes `git` run a program of the
// command line's choosing.
bool is_safe_git_command(std::string_view command_line);

}  // namespace agent_permissions
