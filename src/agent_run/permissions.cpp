/*
 * Handles the two agent messages that concern tools: session updates and permission requests. An
 * update that carries a toolCallId and a tool name under _meta records that name in a
 * mutex-guarded registry, so a later permission request that lacks the name can look it up by call
 * id. A permission request is answered at once with an allowing option when the run is unattended
 * or the tool and its rawInput are auto-allowed. Otherwise it is held as pending and shown to the
 * user as an event, and a coroutine on the state's strand answers it once the user's choice, or
 * its absence, arrives.
 */
#include <cstdio>

#include <fmt/format.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/json/object.hpp>

#include "agent_permissions/agent_permissions.hpp"
#include "agent_run/conversation.hpp"
#include "agent_run/events.hpp"

namespace agent_run {

namespace json = boost::json;

namespace {

// Returns a copy of a string member; a non-object value, a missing key or a non-string member all
// give nullopt.
std::optional<std::string> text_member(const json::value& value, std::string_view key) {
  const auto* object = value.if_object();
  const auto* found = object ? object->if_contains(key) : nullptr;
  if (!found || !found->is_string()) return std::nullopt;
  return std::string(found->get_string());
}

// `_meta` → `claudeCode` → `toolName`, where the Claude adapter names the tool of a call.
std::optional<std::string> claude_tool_name(const json::value& value) {
  const auto* object = value.if_object();
  const auto* meta = object ? object->if_contains("_meta") : nullptr;
  const auto* claude =
      meta && meta->is_object() ? meta->as_object().if_contains("claudeCode") : nullptr;
  if (!claude) return std::nullopt;
  return text_member(*claude, "toolName");
}

// The first "allow_once" option, else the first "allow_always"; never a reject option.
acp::PermissionOutcome automatic_outcome(const json::value& options) {
  // Each kind is searched over the whole list, so allow_once wins even when allow_always comes
  // first. An option of a wanted kind without a string optionId is skipped, and a non-array list
  // ends in cancelled.
  for (const char* wanted : {"allow_once", "allow_always"}) {
    if (const auto* list = options.if_array()) {
      for (const auto& option : *list) {
        if (text_member(option, "kind") == wanted) {
          if (auto id = text_member(option, "optionId"))
            return acp::PermissionOutcome::selected(*id);
        }
      }
    }
  }
  return acp::PermissionOutcome::cancelled();
}

}  // namespace

void on_session_update(HandlerState& state, const jsonrpc::Notification& notification) {
  // Missing params are read as JSON null, so a bare notification fails here and is only logged.
  auto read = acp::read_session_notification(notification.params.value_or(nullptr));
  if (!read) {
    std::fprintf(stderr, "ignoring a session update the agent sent malformed: %s\n",
                 acp::error_text(read.error()).c_str());
    return;
  }
  const auto& update = read->update;
  // The name is recorded before the update is forwarded, so a later permission request for this
  // call can find it even when its own payload has no _meta.
  if (auto call_id = text_member(update, "toolCallId")) {
    if (auto tool_name = claude_tool_name(update)) {
      std::lock_guard lock(state.tool_name_registry_mutex);
      state.tool_name_registry[*call_id] = *tool_name;
    }
  }
  state.events->send(events::session_update(update));
}

acp::Result<void> on_permission_request(const std::shared_ptr<HandlerState>& state,
                                        const jsonrpc::Request& request) {
  auto read = acp::read_request_permission(request.params.value_or(nullptr));
  if (!read) return std::move(read).error();
  const auto& tool_call = read->tool_call;
  const auto tool_call_id = text_member(tool_call, "toolCallId");
  auto tool_name = claude_tool_name(tool_call);
  // A name in the request itself takes precedence over the registry.
  if (!tool_name && tool_call_id) {
    std::lock_guard lock(state->tool_name_registry_mutex);
    if (auto known = state->tool_name_registry.find(*tool_call_id);
        known != state->tool_name_registry.end()) {
      tool_name = known->second;
    }
  }
  // rawInput goes to the auto-allow check as a pointer that is null when the member is absent.
  const json::value* raw_input = tool_call.as_object().if_contains("rawInput");
  auto connection = state->connection.lock();
  if (!connection) return acp::internal_error("the connection to the agent is closed");

  // An automatic answer is sent here and no event reaches the user; with no allowing option among
  // the choices, the answer is cancelled.
  if (state->unattended ||
      (tool_name && agent_permissions::is_auto_allowed(*tool_name, raw_input))) {
    return connection->respond(request.id, acp::to_json(automatic_outcome(read->options)));
  }

  // The counter gives each held request its own id, for example "pr-3" for the third. That id keys
  // both the pending senders, through which the user's choice is delivered, and the receivers kept
  // in choices.
  const auto number = ++state->permission_counter;
  const std::string request_id = fmt::format("pr-{}", number);
  auto [sender, receiver] = runtime::Oneshot<std::string>::make();
  {
    std::lock_guard lock(state->pending_permissions->mutex);
    state->pending_permissions->senders.emplace(request_id, std::move(sender));
  }
  // The title falls back from the call's title to the tool name, then to the call id, then to
  // "Tool".
  std::string title =
      text_member(tool_call, "title").value_or(tool_name.value_or(tool_call_id.value_or("Tool")));
  state->events->send(events::permission_request(request_id, title, tool_call_id, read->options));
  auto choice = std::make_shared<runtime::Oneshot<std::string>::Receiver>(std::move(receiver));
  state->choices.emplace(request_id, choice);
  // The reply is sent by the spawned coroutine. It takes weak pointers, so a pending choice does
  // not keep the state or the connection alive.
  boost::asio::co_spawn(
      state->strand,
      await_permission_choice(request_id, std::move(choice), state, connection, request.id),
      boost::asio::detached);
  return {};
}

boost::asio::awaitable<void> await_permission_choice(
    std::string request_id, std::shared_ptr<runtime::Oneshot<std::string>::Receiver> choice,
    std::weak_ptr<HandlerState> state, std::weak_ptr<acp::Connection> connection,
    jsonrpc::Id answer_to) {
  // Nothing arrives when the sender was dropped (an interrupt or a stop emptied the pending map,
  // or the run went away) or the session has ended.
  auto option_id = co_await choice->receive();
  // Both maps drop the id whether or not a choice came, so a late choice for it finds no sender.
  if (auto live_state = state.lock()) {
    live_state->choices.erase(request_id);
    std::lock_guard lock(live_state->pending_permissions->mutex);
    live_state->pending_permissions->senders.erase(request_id);
  }
  auto outcome = option_id ? acp::PermissionOutcome::selected(std::move(*option_id))
                           : acp::PermissionOutcome::cancelled();
  // If the connection is gone the answer is dropped, and a failure to send is ignored.
  if (auto live = connection.lock()) (void)live->respond(answer_to, acp::to_json(outcome));
}

// Closing each receiver wakes its waiting coroutine with no value, and that coroutine then answers
// cancelled. The map is moved out first, so erases made when those coroutines run never touch the
// map being iterated.
void HandlerState::close_choices() {
  auto closing = std::move(choices);
  choices.clear();
  for (auto& [id, choice] : closing) choice->close();
}

}  // namespace agent_run
