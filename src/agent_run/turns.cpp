/*
 * Drives the turns of an established session. prompt_loop takes queued texts one at a time and
 * runs each one as a turn. Between turns it waits on the inbox for messages, config changes, a
 * stop or a closed transport. A turn sends session/prompt without awaiting it, so the answer
 * arrives in the inbox like a control message. That lets messages queue, interrupts cancel and
 * config changes apply while the agent works. A stop cancels the turn, then waits a grace period
 * for the agent's answer and nothing else.
 */
#include <chrono>

#include <boost/asio/steady_timer.hpp>

#include "agent_run/conversation.hpp"
#include "agent_run/events.hpp"

namespace agent_run {

namespace {

// How long a stopped turn may take to end after session/cancel.
constexpr auto kStopGrace = std::chrono::seconds(15);

bool is_stop(const ControlArrived& arrived) {
  // An empty control, meaning the channel closed, is treated the same as an explicit stop.
  return !arrived.control || std::holds_alternative<RunControl::Stop>(arrived.control->kind);
}

acp::Result<void> cancel_turn(Conversation& conversation, const std::string& session_id) {
  auto sent =
      conversation.connection->notify(acp::method::session_cancel, acp::cancel_params(session_id));
  // Pending permissions are cleared only after the cancel notification went out. Clearing drops
  // their senders, so the waiting permission coroutines answer cancelled.
  if (!sent) return sent;
  conversation.pending_permissions->clear();
  return {};
}

// After a stop: the turn's answer alone, for at most the stop's grace period.
boost::asio::awaitable<acp::Result<boost::json::value>> await_stopped_turn(
    Conversation& conversation) {
  // The timer's handler holds only the inbox. When the answer comes first, the cancel makes the
  // handler run with an error, so no StopTimedOut is delivered.
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, kStopGrace);
  timer.async_wait([inbox = conversation.inbox](boost::system::error_code error) {
    if (!error) inbox->deliver(StopTimedOut{});
  });
  for (;;) {
    // Control messages and transport closes that arrive in this window are discarded.
    auto input = co_await conversation.inbox->next();
    if (auto* answered = std::get_if<TurnAnswered>(&input)) {
      timer.cancel();
      co_return std::move(answered->answer);
    }
    if (std::holds_alternative<StopTimedOut>(input)) {
      co_return acp::internal_error("the agent did not acknowledge cancellation in time");
    }
  }
}

}  // namespace

boost::asio::awaitable<std::variant<TurnAnswered, ControlArrived>> select_prompt_or_control(
    Conversation& conversation) {
  for (;;) {
    auto input = co_await conversation.inbox->next();
    if (auto* answered = std::get_if<TurnAnswered>(&input)) co_return std::move(*answered);
    if (auto* arrived = std::get_if<ControlArrived>(&input)) co_return std::move(*arrived);
    // A closed transport also fails the turn's request, which comes next.
  }
}

namespace {

// One turn: sends the text and takes control messages until the answer is in. Answers whether a
// stop was taken during it.
boost::asio::awaitable<acp::Result<bool>> run_turn(Conversation& conversation,
                                                   const std::string& session_id,
                                                   std::string text) {
  conversation.events->send(events::status("running"));
  // Not awaited: the callback posts the answer into the inbox, so this coroutine keeps serving
  // control messages while the prompt runs.
  conversation.connection->send_request(
      acp::method::session_prompt, acp::prompt_params(session_id, text),
      [inbox = conversation.inbox](acp::Connection::Answer answer) {
        inbox->deliver(TurnAnswered{std::move(answer)});
      });
  bool stop_requested = false;
  std::optional<acp::Result<boost::json::value>> answer;
  while (!answer) {
    auto input = co_await select_prompt_or_control(conversation);
    if (auto* answered = std::get_if<TurnAnswered>(&input)) {
      answer.emplace(std::move(answered->answer));
      continue;
    }
    // select_prompt_or_control yields only these two alternatives, so anything that is not an
    // answer is a control message.
    auto* arrived = &std::get<ControlArrived>(input);
    // A stop sets the stopped flag, cancels, and accepts whatever answer comes within the grace
    // period; on timeout the turn fails.
    if (is_stop(*arrived)) {
      stop_requested = true;
      conversation.stopped->store(true);
      if (auto cancelled = cancel_turn(conversation, session_id); !cancelled) {
        co_return std::move(cancelled).error();
      }
      answer.emplace(co_await await_stopped_turn(conversation));
      continue;
    }
    // control is present here, since is_stop has already caught the empty case.
    auto& control = arrived->control->kind;
    if (auto* message = std::get_if<RunControl::Message>(&control)) {
      conversation.prompt_queue.push_back(std::move(message->text));
    } else if (std::holds_alternative<RunControl::Interrupt>(control)) {
      // An interrupt cancels the turn but keeps waiting for its answer with no time limit. It does
      // not mark the run stopped, so a chat can go on.
      if (auto cancelled = cancel_turn(conversation, session_id); !cancelled) {
        co_return std::move(cancelled).error();
      }
    } else if (auto* change = std::get_if<RunControl::SetConfig>(&control)) {
      // Config changes are awaited inline; control messages and the turn's answer wait in the
      // inbox meanwhile.
      co_await apply_config_change(conversation, session_id, change->config_id, change->value);
    }
  }
  if (!*answer) co_return std::move(*answer).error();
  auto reason = acp::read_stop_reason(answer->value());
  // A missing or unreadable stop reason is reported as "end_turn".
  const std::string stop_reason = reason && reason->has_value() ? *reason.value() : "end_turn";
  conversation.events->send(events::result(stop_reason));
  // A true result makes prompt_loop end the run, even in chat mode.
  co_return stop_requested;
}

}  // namespace

boost::asio::awaitable<acp::Result<void>> prompt_loop(Conversation& conversation,
                                                      const std::string& session_id, bool chat) {
  for (;;) {
    if (!conversation.prompt_queue.empty()) {
      // First in, first out: texts run in the order they arrived.
      std::string text = std::move(conversation.prompt_queue.front());
      conversation.prompt_queue.pop_front();
      auto turn = co_await run_turn(conversation, session_id, std::move(text));
      if (!turn) co_return std::move(turn).error();
      // A run ends after its one turn; texts still queued are dropped.
      if (turn.value() || !chat) co_return acp::Result<void>();
      continue;
    }
    auto input = co_await conversation.inbox->next();
    // Between turns a closed transport ends the loop with its error; during a turn, the prompt's
    // failed answer reports it instead.
    if (auto* closed = std::get_if<TransportClosed>(&input)) co_return closed->error;
    auto* arrived = std::get_if<ControlArrived>(&input);
    // Other inputs are ignored between turns.
    if (!arrived) continue;
    if (is_stop(*arrived)) {
      conversation.stopped->store(true);
      // A stop between turns ends successfully without sending a cancel, since nothing is running.
      co_return acp::Result<void>();
    }
    auto& control = arrived->control->kind;
    if (auto* message = std::get_if<RunControl::Message>(&control)) {
      conversation.prompt_queue.push_back(std::move(message->text));
    } else if (auto* change = std::get_if<RunControl::SetConfig>(&control)) {
      co_await apply_config_change(conversation, session_id, change->config_id, change->value);
    }
  }
}

boost::asio::awaitable<void> apply_config_change(Conversation& conversation,
                                                 const std::string& session_id,
                                                 const std::string& config_id,
                                                 const std::string& value) {
  auto answer = co_await conversation.connection->request(
      acp::method::session_set_config_option,
      acp::set_config_option_params(session_id, config_id, value));
  // A refused change is reported as an event and ends neither the turn nor the session.
  if (!answer) {
    conversation.events->send(events::config_error(acp::error_text(answer.error())));
    co_return;
  }
  if (auto options = acp::read_config_options(answer.value())) {
    conversation.events->send(events::config_options(options.value()));
  }
}

}  // namespace agent_run
