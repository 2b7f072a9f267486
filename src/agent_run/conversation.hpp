#pragma once

// What one session is made of: its events, the state of the agent's handlers, the conversation,
// and the steps of its set-up and turns. All of it runs on the session's strand.

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include "acp/connection.hpp"
#include "acp/messages.hpp"
#include "agent_run/agent_runs.hpp"
#include "agent_run/inbox.hpp"
#include "agent_run/run_config.hpp"
#include "process/command.hpp"
#include "shell/invocation.hpp"

namespace agent_run {

// The session's `onEvent` channel. A failed send is ignored; nothing is sent after "exit".
class EventSink {
 public:
  explicit EventSink(shell::Channel channel) : channel_(std::move(channel)) {}
  void send(const boost::json::value& message);
  // Sends "exit"; later sends are dropped.
  void finish(bool stopped);

 private:
  shell::Channel channel_;
  bool finished_ = false;
};

// The state the two handlers of the agent's messages share.
struct HandlerState {
  std::mutex tool_name_registry_mutex;
  std::map<std::string, std::string> tool_name_registry;  // tool call id → tool name
  std::atomic<std::uint64_t> permission_counter{0};
  std::shared_ptr<PendingPermissions> pending_permissions;
  bool unattended = false;
  std::shared_ptr<EventSink> events;
  boost::asio::any_io_executor strand;
  std::weak_ptr<acp::Connection> connection;
  // The receiving ends of the announced requests' choices. Closed when the session ends, so that
  // a choice sent afterwards is refused rather than taken by nobody.
  std::map<std::string, std::shared_ptr<runtime::Oneshot<std::string>::Receiver>> choices;

  void close_choices();
};

// Everything the conversation works with.
struct Conversation {
  std::shared_ptr<acp::Connection> connection;
  std::shared_ptr<Inbox> inbox;
  std::shared_ptr<EventSink> events;
  std::shared_ptr<std::atomic<bool>> stopped;
  std::shared_ptr<PendingPermissions> pending_permissions;
  std::deque<std::string> prompt_queue;
};

// The session reaper installed beside the running program (src/session_reaper).
std::filesystem::path installed_reaper_program();

// The adapter's command line, run by the session reaper, and its environment: the git token block
// when a token is given, then CLAUDE_CODE_EXECUTABLE when the `claude` tool is known.
process::Command adapter_command(const RunConfig& config);

// How the reaper that runs the adapter (session_reaper) begins each line it writes: that the
// adapter could not be started, and why.
inline constexpr std::string_view kReaperLinePrefix = "quevra-session-reaper: ";

// The error of a session whose adapter ended on its own, with what its last lines of standard
// error tell: the reaper's reason why it could not be started, or npm's reason when npm could not
// get the adapter package.
acp::Error explain_adapter_end(acp::Error error, const std::vector<std::string>& stderr_tail);

std::vector<std::string> collect_auth_method_ids(const boost::json::value& auth_methods);
acp::NewSessionRequest build_new_session_request(const RunConfig& config);

// Initialises, creates the session (authenticating when asked), announces its options and selects
// the requested model. Answers the session id.
boost::asio::awaitable<acp::Result<std::string>> setup_session(
    std::shared_ptr<acp::Connection> connection, RunConfig config,
    std::shared_ptr<EventSink> events);

// Waits until the set-up has finished, taking control messages meanwhile. Answers the session id,
// nothing when a stop ended the set-up, or the set-up's error.
boost::asio::awaitable<acp::Result<std::optional<std::string>>> select_setup_or_control(
    Conversation& conversation);

// Waits until the running turn's answer or a control message (or the channel's end) arrives.
boost::asio::awaitable<std::variant<TurnAnswered, ControlArrived>> select_prompt_or_control(
    Conversation& conversation);

boost::asio::awaitable<acp::Result<void>> prompt_loop(Conversation& conversation,
                                                      const std::string& session_id, bool chat);

boost::asio::awaitable<void> apply_config_change(Conversation& conversation,
                                                 const std::string& session_id,
                                                 const std::string& config_id,
                                                 const std::string& value);

struct SessionInputs;
// Starts the adapter and runs the conversation on a connection to it; the adapter is ended with
// the connection when the conversation is over.
boost::asio::awaitable<acp::Result<void>> run_acp_session(const SessionInputs& inputs,
                                                          std::shared_ptr<EventSink> events,
                                                          std::shared_ptr<Inbox> inbox);

void on_session_update(HandlerState& state, const jsonrpc::Notification& notification);
acp::Result<void> on_permission_request(const std::shared_ptr<HandlerState>& state,
                                        const jsonrpc::Request& request);
boost::asio::awaitable<void> await_permission_choice(
    std::string request_id, std::shared_ptr<runtime::Oneshot<std::string>::Receiver> choice,
    std::weak_ptr<HandlerState> state, std::weak_ptr<acp::Connection> connection,
    jsonrpc::Id answer_to);

}  // namespace agent_run
