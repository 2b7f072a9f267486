/*
 * Binds the agent-session commands to the agent_run module. The two start commands and the
 * JS-runtime probe run as tasks through run_async. start_agent_chat and start_agent_run share
 * decode_launch and start_session and differ only in the chat flag, which decides how `prompt` and
 * `unattended` are decoded. The other five commands run on the main thread through run_sync and
 * decode a runId plus any operands. They act on the same AgentRuns state that launch_agent_session
 * receives. Every operation that has no value of its own answers null on success through
 * null_or_error.
 */
#include "agent_run/agent_runs.hpp"
#include "agent_run/launch.hpp"
#include "app/command.hpp"
#include "app/commands/commands.hpp"
#include "process/live_groups.hpp"
#include "runtime/runtime.hpp"

namespace app::commands {

namespace {

// Turns a command's result without a value into its answer: null on success.
Answer null_or_error(error::Result<void> result) {
  // An error is moved out of the result, so its display text becomes the rejection; a success
  // carries nothing, so it answers JSON null.
  if (!result) return std::move(result).error();
  return boost::json::value(nullptr);
}

// Decodes the arguments both start commands share, in the command table's order; `prompt` and
// `unattended` differ between them.
error::Result<agent_run::LaunchArgs> decode_launch(const Args& args, bool chat) {
  // Each TRY stops at the first argument that fails, so a call with several bad keys reports only
  // the earliest one in this order.
  auto run_id = TRY(args.text("runId"));
  auto vault_name = TRY(args.text("vaultName"));
  auto extra_vault_names = TRY(args.text_list("extraVaultNames"));
  std::optional<std::string> prompt;
  bool unattended = false;
  // A chat may start without a prompt, so `prompt` is optional there and `unattended` is never
  // read and stays false. A run requires a prompt and reads `unattended`. For example, a chat call
  // that carries unattended=true still launches with unattended false.
  if (chat) {
    prompt = TRY(args.optional_text("prompt"));
  } else {
    prompt = TRY(args.text("prompt"));
    unattended = TRY(args.boolean("unattended"));
  }
  auto agent = TRY(args.text("agent"));
  auto model_id = TRY(args.optional_text("modelId"));
  auto git_token = TRY(args.optional_text("gitToken"));
  auto mcp_endpoint = TRY(args.text("mcpEndpoint"));
  auto mcp_token = TRY(args.text("mcpToken"));
  auto on_event = TRY(args.channel("onEvent"));
  // The values go in by position, so this order must match LaunchArgs' members. The two bools come
  // last, and chat is passed through as given.
  return agent_run::LaunchArgs{std::move(run_id),
                               std::move(vault_name),
                               std::move(extra_vault_names),
                               std::move(prompt),
                               std::move(agent),
                               std::move(model_id),
                               std::move(git_token),
                               std::move(mcp_endpoint),
                               std::move(mcp_token),
                               std::move(on_event),
                               unattended,
                               chat};
}

// Decoding happens inside the task, so a bad argument rejects the call before anything is
// launched. Otherwise launch_agent_session gets the app's AgentRuns state, and its void result
// becomes null or the error.
boost::asio::awaitable<Answer> start_session(shell::App& app, const Args& args, bool chat) {
  auto launch = CO_TRY(decode_launch(args, chat));
  co_return null_or_error(co_await agent_run::launch_agent_session(
      app, app.state<agent_run::AgentRuns>(), std::move(launch)));
}

}  // namespace

// Chat mode: `prompt` is optional and `unattended` is not decoded.
void start_agent_chat(shell::App& app, shell::Invocation invocation) {
  run_async(app, std::move(invocation),
            [](shell::App& app, const Args& args) -> boost::asio::awaitable<Answer> {
              return start_session(app, args, true);
            });
}

// Run mode: `prompt` is required and `unattended` is decoded.
void start_agent_run(shell::App& app, shell::Invocation invocation) {
  run_async(app, std::move(invocation),
            [](shell::App& app, const Args& args) -> boost::asio::awaitable<Answer> {
              return start_session(app, args, false);
            });
}

// Takes no arguments; the probe runs on the blocking pool.
void detect_js_runtime(shell::App& app, shell::Invocation invocation) {
  run_async(app, std::move(invocation),
            [](shell::App& app, const Args&) -> boost::asio::awaitable<Answer> {
              // The process-group state is taken from the app before the hop and captured by
              // value, so the pool work does not reach back into the app.
              auto info = co_await app.runtime().blocking(
                  [live_groups = app.shared_state<process::LiveGroups>()]()
                      -> error::Result<agent_run::JsRuntimeInfo> {
                    return agent_run::detect_js_runtime_blocking(live_groups);
                  });
              // A failed probe rejects with its error; otherwise the runtime info is answered
              // through agent_run::to_json.
              if (!info) co_return std::move(info).error();
              co_return agent_run::to_json(info.value());
            });
}

void stop_agent_run(shell::App& app, shell::Invocation invocation) {
  // The control commands run synchronously: each hands a control or request for a run in AgentRuns
  // to agent_run and answers before returning.
  run_sync(app, std::move(invocation), [](shell::App& app, const Args& args) -> Answer {
    auto run_id = TRY(args.text("runId"));
    return null_or_error(agent_run::send_run_control(app.state<agent_run::AgentRuns>(), run_id,
                                                     {agent_run::RunControl::Stop{}}));
  });
}

void send_agent_chat_message(shell::App& app, shell::Invocation invocation) {
  run_sync(app, std::move(invocation), [](shell::App& app, const Args& args) -> Answer {
    auto run_id = TRY(args.text("runId"));
    // The text is moved into the Message control rather than copied.
    auto text = TRY(args.text("text"));
    return null_or_error(
        agent_run::send_run_control(app.state<agent_run::AgentRuns>(), run_id,
                                    {agent_run::RunControl::Message{std::move(text)}}));
  });
}

void send_agent_permission(shell::App& app, shell::Invocation invocation) {
  run_sync(app, std::move(invocation), [](shell::App& app, const Args& args) -> Answer {
    auto run_id = TRY(args.text("runId"));
    auto request_id = TRY(args.text("requestId"));
    // All three ids are required texts and are passed on unchanged, after the run id.
    auto option_id = TRY(args.text("optionId"));
    return null_or_error(agent_run::send_agent_permission(app.state<agent_run::AgentRuns>(), run_id,
                                                          request_id, option_id));
  });
}

void set_agent_chat_config(shell::App& app, shell::Invocation invocation) {
  run_sync(app, std::move(invocation), [](shell::App& app, const Args& args) -> Answer {
    auto run_id = TRY(args.text("runId"));
    auto config_id = TRY(args.text("configId"));
    // Both the config id and the value id are required; neither is checked here beyond being text.
    auto value_id = TRY(args.text("valueId"));
    return null_or_error(agent_run::set_agent_chat_config(app.state<agent_run::AgentRuns>(), run_id,
                                                          config_id, value_id));
  });
}

void interrupt_agent_chat(shell::App& app, shell::Invocation invocation) {
  run_sync(app, std::move(invocation), [](shell::App& app, const Args& args) -> Answer {
    // An interrupt uses its own agent_run call rather than a RunControl like stop and message.
    auto run_id = TRY(args.text("runId"));
    return null_or_error(
        agent_run::interrupt_agent_chat(app.state<agent_run::AgentRuns>(), run_id));
  });
}

}  // namespace app::commands
