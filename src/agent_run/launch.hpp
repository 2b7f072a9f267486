#pragma once

#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include "agent_run/agent_runs.hpp"
#include "error/error.hpp"
#include "shell/app.hpp"
#include "shell/invocation.hpp"

namespace agent_run {

// The adapter packages of the two agent kinds.
inline constexpr const char* kClaudeAdapterPackage = "@agentclientprotocol/claude-agent-acp@0.64.2";
inline constexpr const char* kCodexAdapterPackage = "@agentclientprotocol/codex-acp@1.1.7";

// What `start_agent_chat` and `start_agent_run` hand to the launch.
struct LaunchArgs {
  std::string run_id;
  std::string vault_name;
  std::vector<std::string> extra_vault_names;
  std::optional<std::string> prompt;
  std::string agent;
  std::optional<std::string> model_id;
  std::optional<std::string> git_token;
  std::string mcp_endpoint;
  std::string mcp_token;
  shell::Channel on_event;
  bool unattended = false;
  bool chat = false;
};

// Checks the arguments, finds the programs, registers the run, sends "starting" and spawns the
// session task. Nothing is registered, sent or spawned when it fails.
boost::asio::awaitable<error::Result<void>> launch_agent_session(shell::App& app,
                                                                 const AgentRuns& runs,
                                                                 LaunchArgs args);

// The runner of an adapter: `npx` with "-y" and the package, else `bun` with "x" and the package.
struct AdapterLaunch {
  std::string program;
  std::vector<std::string> args;
};
// Blocking: looks the programs up.
error::Result<AdapterLaunch> resolve_adapter_launch(
    bool is_codex, const std::shared_ptr<process::LiveGroups>& live_groups);

// The answer of `detect_js_runtime`.
struct JsRuntimeInfo {
  bool found = false;
  std::optional<std::string> kind;  // "node" or "bun"
  std::optional<std::string> path;
};
boost::json::value to_json(const JsRuntimeInfo& info);
// Blocking: looks up `node`, then `bun`.
JsRuntimeInfo detect_js_runtime_blocking(const std::shared_ptr<process::LiveGroups>& live_groups);

}  // namespace agent_run
