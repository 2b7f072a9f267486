#pragma once

#include <optional>
#include <string>
#include <vector>

#include "acp/messages.hpp"

namespace agent_run {

// Everything one agent session needs; made by the launch, read by the session.
struct RunConfig {
  std::string program;                              // absolute path of `npx` or `bun`
  std::vector<std::string> args;                    // "-y"/"x" and the adapter package
  std::string cwd;                                  // the vault's folder
  std::vector<std::string> additional_directories;  // the extra vaults' folders, in order
  std::vector<acp::HttpMcpServer> mcp_servers;
  std::optional<std::string> prompt;
  std::optional<std::string> model_id;
  std::optional<std::string> git_token;
  std::optional<std::string> claude_path;  // present for the agent kind "claude"
  bool unattended = false;                 // answer every permission request at once
  bool chat = false;                       // keep the session open between turns
};

}  // namespace agent_run
