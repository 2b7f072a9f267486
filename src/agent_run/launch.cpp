/*
 * Turns a start request into a running session. launch_agent_session first checks the MCP
 * registration, the git token and the agent kind. It then resolves the vault directories, finds
 * the programs on a blocking thread, builds the RunConfig, registers the run, sends "starting" and
 * spawns the session task. Every program lookup goes through claude::resolve_executable. The
 * adapter runs under npx when both node and npx are found, and otherwise under bun. Registering
 * the run is the last step that can fail, so an earlier failure leaves nothing registered.
 */
#include "agent_run/launch.hpp"

#include <atomic>

#include <fmt/format.h>
#include <boost/json/object.hpp>

#include "agent_run/events.hpp"
#include "agent_run/run_config.hpp"
#include "agent_run/session.hpp"
#include "claude/claude.hpp"
#include "git/git.hpp"
#include "local_mcp/state.hpp"
#include "runtime/runtime.hpp"
#include "vault/root.hpp"

namespace agent_run {

namespace json = boost::json;

namespace {

std::optional<std::string> find_program(std::string_view name,
                                        const std::shared_ptr<process::LiveGroups>& live_groups) {
  // A failed lookup becomes nullopt, and its error is dropped.
  auto found = claude::resolve_executable(name, live_groups);
  if (!found) return std::nullopt;
  return found.value();
}

// The two servers every session may use: the hosted one, and the local one when it is bound.
std::vector<acp::HttpMcpServer> mcp_servers(shell::App& app, const LaunchArgs& args) {
  // The hosted server is always first in the list, with the request's token as its bearer.
  std::vector<acp::HttpMcpServer> servers{
      {"quevra", args.mcp_endpoint, {{"Authorization", "Bearer " + args.mcp_token}}}};
  // Until the local server is bound its info is not there, and sessions get the hosted one alone.
  if (auto local = local_mcp::local_mcp_info(app.state<local_mcp::LocalMcpState>())) {
    servers.push_back({"quevra-local",
                       local_mcp::endpoint_url(local->port),
                       {{"Authorization", "Bearer " + local->token}}});
  }
  return servers;
}

struct FoundPrograms {
  std::optional<std::string> claude_path;
  AdapterLaunch adapter;
};

error::Result<FoundPrograms> find_programs(
    bool is_codex, const std::shared_ptr<process::LiveGroups>& live_groups) {
  FoundPrograms found;
  // Codex sessions skip the `claude` lookup and leave `claude_path` empty.
  if (!is_codex) {
    found.claude_path = find_program("claude", live_groups);
    if (!found.claude_path) return error::Error::refused("claude CLI not found on this machine");
  }
  found.adapter = TRY(resolve_adapter_launch(is_codex, live_groups));
  return found;
}

}  // namespace

error::Result<AdapterLaunch> resolve_adapter_launch(
    bool is_codex, const std::shared_ptr<process::LiveGroups>& live_groups) {
  const std::string package = is_codex ? kCodexAdapterPackage : kClaudeAdapterPackage;
  // npx is tried only when node is found. With node but no npx, the lookup falls through to bun.
  if (find_program("node", live_groups)) {
    // The version is pinned exactly, so a copy in npm's cache is always the right one: npm asks
    // the registry only when it has none, and an offline machine starts a cached adapter at once.
    if (auto npx = find_program("npx", live_groups)) {
      return AdapterLaunch{*npx, {"-y", "--prefer-offline", package}};
    }
  }
  // bun runs the package through its "x" subcommand.
  if (auto bun = find_program("bun", live_groups)) return AdapterLaunch{*bun, {"x", package}};
  return error::Error::refused("Node.js or Bun is required to run the agent");
}

json::value to_json(const JsRuntimeInfo& info) {
  return json::object{{"found", info.found},
                      {"kind", info.kind ? json::value(*info.kind) : nullptr},
                      {"path", info.path ? json::value(*info.path) : nullptr}};
}

JsRuntimeInfo detect_js_runtime_blocking(const std::shared_ptr<process::LiveGroups>& live_groups) {
  // The first runtime found wins, so a machine with both node and bun reports node.
  for (const char* kind : {"node", "bun"}) {
    if (auto path = find_program(kind, live_groups)) return {true, kind, *path};
  }
  // The default answer has `found` false and null kind and path.
  return {};
}

boost::asio::awaitable<error::Result<void>> launch_agent_session(shell::App& app,
                                                                 const AgentRuns& runs,
                                                                 LaunchArgs args) {
  CO_TRY(claude::validate_mcp_registration(args.mcp_endpoint, args.mcp_token));
  CO_TRY(git::validate_token(args.git_token, "gitToken"));
  // Only "claude" and "codex" are accepted. This is checked before any vault is looked up.
  if (args.agent != "claude" && args.agent != "codex") {
    co_return error::Error::refused(fmt::format("unknown agent: {}", args.agent));
  }
  const bool is_codex = args.agent == "codex";
  RunConfig config;
  config.cwd = CO_TRY(vault::vault_dir(app, args.vault_name)).string();
  for (const auto& name : args.extra_vault_names) {
    // Every extra vault must resolve, or the whole launch fails with that vault's error.
    config.additional_directories.push_back(CO_TRY(vault::vault_dir(app, name)).string());
  }
  // The lookups run through the runtime's blocking pool. The app's LiveGroups is captured for them
  // by shared pointer.
  auto programs = CO_TRY(co_await app.runtime().blocking(
      [is_codex, live_groups = app.shared_state<process::LiveGroups>()] {
        return find_programs(is_codex, live_groups);
      }));
  config.program = std::move(programs.adapter.program);
  config.args = std::move(programs.adapter.args);
  config.claude_path = std::move(programs.claude_path);
  config.mcp_servers = mcp_servers(app, args);
  config.prompt = std::move(args.prompt);
  config.model_id = std::move(args.model_id);
  config.git_token = std::move(args.git_token);
  config.unattended = args.unattended;
  config.chat = args.chat;

  auto control = std::make_shared<ControlChannel>();
  auto pending = std::make_shared<PendingPermissions>();
  // A taken run id ends the launch here with "run already in progress", before any event is sent.
  // The same channel and pending map go to both the registry entry and the session.
  CO_TRY(runs.insert(args.run_id, ActiveRun{control, pending}));
  auto stopped = std::make_shared<std::atomic<bool>>(false);
  (void)args.on_event.send(events::status("starting"));
  // SessionInputs carries a copy of `runs`, so the session can remove its own entry when it ends.
  spawn_session_task(app.runtime().executor(),
                     SessionInputs{args.run_id, std::move(config), runs, std::move(stopped),
                                   std::move(control), std::move(pending), args.on_event});
  co_return error::ok();
}

}  // namespace agent_run
