/*
 * Runs one agent session from launch to its final event. spawn_session_task puts session_task on a
 * strand of its own. That task forwards control messages into an inbox and runs run_acp_session;
 * it then reports any error, sends the exit event and removes the run. run_acp_session starts the
 * adapter under a reaper process, routes ACP updates and permission requests to their handlers,
 * and races set-up against control messages before the turns begin. Set-up results, control
 * messages and transport closes all reach the conversation through that one inbox.
 */
#include "agent_run/session.hpp"

#include <unistd.h>

#include <filesystem>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>

#include "agent_run/conversation.hpp"
#include "agent_run/events.hpp"
#include "git/git.hpp"

namespace agent_run {

namespace asio = boost::asio;

namespace {

// How long a session whose adapter ended on its own waits for the rest of the adapter's standard
// error, which may tell why it ended.
constexpr std::chrono::milliseconds kLastWordsLimit{2000};

// Feeds the run's control messages into the conversation's inbox until the channel closes.
asio::awaitable<void> forward_control(std::shared_ptr<ControlChannel> control,
                                      std::shared_ptr<Inbox> inbox) {
  // The empty message that marks a closed channel is delivered too, so the conversation sees it as
  // a stop before this loop ends.
  for (;;) {
    auto message = co_await control->receive();
    const bool ended = !message;
    inbox->deliver(ControlArrived{std::move(message)});
    if (ended) co_return;
  }
}

asio::awaitable<void> run_setup(std::shared_ptr<acp::Connection> connection, RunConfig config,
                                std::shared_ptr<EventSink> events, std::shared_ptr<Inbox> inbox) {
  // Runs detached, so control messages, including a stop, can still be read while set-up waits on
  // the agent; its result, success or error, comes back as SetupFinished.
  auto session_id =
      co_await setup_session(std::move(connection), std::move(config), std::move(events));
  inbox->deliver(SetupFinished{std::move(session_id)});
}

// The session body: the set-up (raced against control messages), then the turns.
asio::awaitable<acp::Result<void>> converse(Conversation& conversation, const RunConfig& config) {
  asio::co_spawn(
      co_await asio::this_coro::executor,
      run_setup(conversation.connection, config, conversation.events, conversation.inbox),
      asio::detached);
  // An error fails the session. An empty optional means a stop came before set-up finished, and
  // the session ends without any turn.
  auto session_id = co_await select_setup_or_control(conversation);
  if (!session_id) co_return std::move(session_id).error();
  if (!session_id.value()) co_return acp::Result<void>();
  co_return co_await prompt_loop(conversation, *session_id.value(), config.chat);
}

}  // namespace

void EventSink::send(const boost::json::value& message) {
  // Once finish has run, no more events go out, which keeps "exit" last and sent only once; send
  // failures are ignored.
  if (finished_) return;
  (void)channel_.send(message);
}

void EventSink::finish(bool stopped) {
  if (finished_) return;
  (void)channel_.send(events::exit(stopped));
  finished_ = true;
}

std::filesystem::path installed_reaper_program() {
  // The reaper is looked for beside the running executable; if the link cannot be read, the result
  // is the bare file name.
  std::error_code ignored;
  return std::filesystem::read_symlink("/proc/self/exe", ignored).parent_path() /
         "quevra-session-reaper";
}

process::Command adapter_command(const RunConfig& config) {
  // Under the session's reaper, which ends whatever the adapter started, wherever it went (a
  // group or session of its own), when the adapter or the session ends.
  std::vector<std::string> arguments{std::to_string(::getpid()), "--", config.program};
  arguments.insert(arguments.end(), config.args.begin(), config.args.end());
  process::Command command(installed_reaper_program().string(), std::move(arguments));
  // environment is assigned as a whole, so the env call must come after it or the executable path
  // would be overwritten.
  if (config.git_token) command.environment = git::token_environment(*config.git_token);
  if (config.claude_path) command.env("CLAUDE_CODE_EXECUTABLE", *config.claude_path);
  return command;
}

// The connection is ended, and the adapter with it, before the session reports its end.
asio::awaitable<acp::Result<void>> run_acp_session(const SessionInputs& inputs,
                                                   std::shared_ptr<EventSink> events,
                                                   std::shared_ptr<Inbox> inbox) {
  // The strand the session task runs on; the handlers, the permission coroutines and the
  // connection all share it.
  auto strand = co_await asio::this_coro::executor;
  auto handlers = std::make_shared<HandlerState>();
  handlers->pending_permissions = inputs.pending_permissions;
  handlers->unattended = inputs.config.unattended;
  handlers->events = events;
  handlers->strand = strand;

  acp::Connection::Options options;
  options.name = "quevra-desktop";
  options.live_groups = inputs.runs.adapter_groups();
  // The handlers capture the shared state, not the connection; the state's weak pointer to the
  // connection is filled in only after start succeeds.
  options.notifications[acp::method::session_update] = [handlers](const jsonrpc::Notification& n) {
    on_session_update(*handlers, n);
  };
  options.requests[acp::method::session_request_permission] =
      [handlers](const jsonrpc::Request& request) {
        return on_permission_request(handlers, request);
      };
  // A closing transport delivers one TransportClosed to the inbox. The loops ignore it wherever a
  // pending request's own failure will report it.
  options.on_transport_closed = [inbox](const acp::Error& error) {
    inbox->deliver(TransportClosed{error});
  };
  auto connection =
      acp::Connection::start(strand, adapter_command(inputs.config), std::move(options));
  if (!connection) co_return std::move(connection).error();
  handlers->connection = connection.value();

  Conversation conversation{connection.value(),         inbox, events, inputs.stopped,
                            inputs.pending_permissions, {}};
  // The launch prompt is queued ahead of any message that arrives during set-up.
  if (inputs.config.prompt) conversation.prompt_queue.push_back(*inputs.config.prompt);
  auto result = co_await converse(conversation, inputs.config);
  // From here on the run no longer takes control messages.
  inputs.control->close();
  // Pending permission waits are released after the connection is closed, so none of them is left
  // waiting.
  connection.value()->close(acp::internal_error("the session has ended"));
  handlers->close_choices();
  // Only when the agent itself ended is its standard error awaited, up to two seconds, so the
  // error can carry the adapter's last output.
  if (!result && connection.value()->agent_ended()) {
    co_await connection.value()->wait_for_stderr_end(kLastWordsLimit);
    co_return explain_adapter_end(std::move(result).error(), connection.value()->stderr_tail());
  }
  co_return result;
}

asio::awaitable<void> session_task(SessionInputs inputs) {
  auto strand = co_await asio::this_coro::executor;
  auto events = std::make_shared<EventSink>(inputs.on_event);
  auto inbox = std::make_shared<Inbox>(strand);
  asio::co_spawn(strand, forward_control(inputs.control, inbox), asio::detached);

  // The control channel and the inbox are closed again here because run_acp_session can return
  // early, for example when the adapter fails to start.
  auto result = co_await run_acp_session(inputs, events, inbox);
  inputs.control->close();
  inbox->close();
  if (!result)
    events->send(events::error("ACP session failed: " + acp::error_text(result.error())));
  // stopped tells the exit event whether a user's stop ended the run.
  events->finish(inputs.stopped->load());
  // Removal from the registry comes last, after the exit event has been sent.
  inputs.runs.remove(inputs.run_id);
}

void spawn_session_task(asio::any_io_executor executor, SessionInputs inputs) {
  auto strand = asio::make_strand(executor);
  asio::co_spawn(strand, session_task(std::move(inputs)), asio::detached);
}

}  // namespace agent_run
