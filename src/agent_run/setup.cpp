/*
 * Brings an agent session from a fresh connection to a ready session id. setup_session sends
 * initialize and requires HTTP MCP support, then creates the session. If creation reports that
 * authentication is required, it authenticates and retries once. It then reports the offered
 * configuration options and, when a requested model is offered, selects it. Meanwhile
 * select_setup_or_control reads the conversation's inbox, queueing messages sent during set-up and
 * treating a stop or a closed control channel as the end of the run.
 */
#include <cstdio>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "agent_run/conversation.hpp"
#include "agent_run/events.hpp"
#include "agent_run/model.hpp"

namespace agent_run {

namespace json = boost::json;

namespace {

constexpr const char* kClientName = "quevra-desktop";
constexpr const char* kClientVersion = "0.7.1";

// The method to authenticate with: the ChatGPT sign-in when offered, under either id the codex
// adapters give it, else the first.
std::optional<std::string> choose_auth_method(const std::vector<std::string>& ids) {
  // For example, ["api-key","chat-gpt"] yields "chat-gpt", ["api-key","other"] yields "api-key",
  // and an empty list yields nothing.
  for (const auto& id : ids) {
    if (id == "chatgpt" || id == "chat-gpt") return id;
  }
  if (ids.empty()) return std::nullopt;
  return ids.front();
}

}  // namespace

std::vector<std::string> collect_auth_method_ids(const json::value& auth_methods) {
  std::vector<std::string> ids;
  const auto* methods = auth_methods.if_array();
  // A non-array value gives an empty list; entries without a string id are skipped, and the others
  // keep their order.
  if (!methods) return ids;
  for (const auto& method : *methods) {
    const auto* object = method.if_object();
    const auto* id = object ? object->if_contains("id") : nullptr;
    if (id && id->is_string()) ids.emplace_back(id->get_string());
  }
  return ids;
}

acp::NewSessionRequest build_new_session_request(const RunConfig& config) {
  // Keeps the Claude adapter from loading the user's own settings files into the session.
  json::value meta = json::object{
      {"claudeCode", json::object{{"options", json::object{{"settingSources", json::array{}}}}}}};
  // Built fresh on each call, so the retry after authentication sends the same request.
  return {config.cwd, config.additional_directories, config.mcp_servers, std::move(meta)};
}

boost::asio::awaitable<acp::Result<std::string>> setup_session(
    std::shared_ptr<acp::Connection> connection, RunConfig config,
    std::shared_ptr<EventSink> events) {
  auto initialized = co_await connection->request(
      acp::method::initialize, acp::initialize_params({kClientName, kClientVersion}));
  if (!initialized) co_return std::move(initialized).error();
  auto capabilities = acp::read_initialize_response(initialized.value());
  // A response that does not parse is treated the same as one without HTTP MCP support.
  if (!capabilities || !capabilities->http_mcp) {
    co_return acp::internal_error("the agent does not support HTTP MCP servers");
  }
  // The methods are collected before session/new because only the initialize response lists them.
  const auto auth_ids = collect_auth_method_ids(capabilities->auth_methods);

  auto created = co_await connection->request(acp::method::session_new,
                                              acp::to_json(build_new_session_request(config)));
  if (!created) {
    // Only the auth-required error leads to authentication; any other failure ends set-up.
    if (created.error().code != acp::kAuthRequired) co_return std::move(created).error();
    const auto method = choose_auth_method(auth_ids);
    if (!method) {
      co_return acp::internal_error("the agent requires authentication but advertises no methods");
    }
    events->send(events::status("authenticating"));
    auto authenticated =
        co_await connection->request(acp::method::authenticate, acp::authenticate_params(*method));
    if (!authenticated) co_return std::move(authenticated).error();
    // Authentication is tried only once; a second failure of session/new is returned as it is.
    created = co_await connection->request(acp::method::session_new,
                                           acp::to_json(build_new_session_request(config)));
    if (!created) co_return std::move(created).error();
  }
  auto session = acp::read_new_session_response(created.value());
  if (!session) co_return std::move(session).error();
  // The offered options are reported before any model change, so a later report reflects the
  // selected model.
  events->send(events::config_options(session->config_options));

  if (config.model_id) {
    // A requested model the agent does not list is not an error: it is logged and set-up goes on
    // with the agent's default.
    if (session->config_options && model_offered(*session->config_options, *config.model_id)) {
      auto selected = co_await connection->request(
          acp::method::session_set_config_option,
          acp::set_config_option_params(session->session_id, "model", *config.model_id));
      // A refused selection of an offered model does fail set-up.
      if (!selected) co_return std::move(selected).error();
      // If the answer carries no readable options, nothing more is reported.
      if (auto options = acp::read_config_options(selected.value())) {
        events->send(events::config_options(options.value()));
      }
    } else {
      std::fprintf(stderr, "requested model %s is not offered by the agent; using its default\n",
                   config.model_id->c_str());
    }
  }
  co_return std::move(session->session_id);
}

boost::asio::awaitable<acp::Result<std::optional<std::string>>> select_setup_or_control(
    Conversation& conversation) {
  for (;;) {
    auto input = co_await conversation.inbox->next();
    if (auto* finished = std::get_if<SetupFinished>(&input)) {
      // A set-up error ends the wait as an error; a session id becomes its value.
      if (!finished->session_id) co_return std::move(finished->session_id).error();
      co_return std::optional<std::string>(std::move(finished->session_id).value());
    }
    auto* arrived = std::get_if<ControlArrived>(&input);
    if (!arrived) continue;  // the set-up's own requests report a closed transport
    // A closed control channel counts as a stop, and the stopped flag is set so the exit event
    // reports it.
    if (!arrived->control || std::holds_alternative<RunControl::Stop>(arrived->control->kind)) {
      // The set-up is abandoned where it stands; the connection's end fails its request.
      conversation.stopped->store(true);
      co_return std::optional<std::string>();
    }
    if (auto* message = std::get_if<RunControl::Message>(&arrived->control->kind)) {
      // Messages queue behind the launch prompt and run as turns once set-up ends.
      conversation.prompt_queue.push_back(std::move(message->text));
    } else if (auto* change = std::get_if<RunControl::SetConfig>(&arrived->control->kind)) {
      // Config changes cannot apply yet, since there is no session id, so they are dropped rather
      // than queued.
      std::fprintf(stderr, "ignoring config change before session setup: %s\n",
                   change->config_id.c_str());
    }
  }
}

}  // namespace agent_run
