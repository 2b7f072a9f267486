/*
 * Turns HTTP requests into MCP responses. POST passes through the content checks and JSON-RPC
 * parsing. After that, `server/discover` and `initialize` are served without a session, and
 * everything else needs a known session id and an acceptable version header. Batches go to
 * `post_batch`, which applies the same session checks and also requires a session version that
 * accepts batches. DELETE ends a session after the same checks, and every other method is refused
 * with 405. Sessions live in the shared `SessionManager`, and each one carries the handler made by
 * the factory at `initialize`.
 */
#include "mcp/streamable.hpp"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>
#include <variant>

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/verb.hpp>

#include "mcp/protocol.hpp"
#include "text/ascii.hpp"

namespace mcp {

namespace {

using http::Status;
namespace beast_http = boost::beast::http;

constexpr std::string_view kSessionHeader = "Mcp-Session-Id";
constexpr std::string_view kVersionHeader = "MCP-Protocol-Version";
constexpr std::string_view kDiscover = "server/discover";

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The media types of an Accept header, without their parameters.
std::vector<std::string> accepted_types(std::string_view accept) {
  std::vector<std::string> types;
  while (!accept.empty()) {
    // Example: "Application/JSON;q=0.9, text/event-stream" gives ["application/json",
    // "text/event-stream"]. Quality values are dropped, so even q=0 counts as accepted, and empty
    // items such as a trailing comma are skipped.
    const std::size_t comma = accept.find(',');
    std::string_view item = accept.substr(0, comma);
    accept = comma == std::string_view::npos ? std::string_view() : accept.substr(comma + 1);
    item = trim(item.substr(0, item.find(';')));
    std::string type = text::ascii_lower(item);
    if (!type.empty()) types.push_back(std::move(type));
  }
  return types;
}

// JSON when the client takes it, else one event of an event stream; nothing when it takes neither.
std::optional<AnswerForm> answer_form(const http::Request& request) {
  const auto accept = http::first_header(request.base(), "Accept");
  // A request without an Accept header is answered with JSON.
  if (!accept) return AnswerForm::Json;
  const auto types = accepted_types(*accept);
  auto takes = [&](std::string_view type) {
    return std::find(types.begin(), types.end(), type) != types.end();
  };
  // JSON is checked first, so a client that accepts both JSON and event streams gets JSON.
  if (takes("application/json") || takes("application/*") || takes("*/*")) return AnswerForm::Json;
  if (takes("text/event-stream") || takes("text/*")) return AnswerForm::EventStream;
  return std::nullopt;
}

bool is_json_content(const http::Request& request) {
  const auto type = http::first_header(request.base(), "Content-Type");
  if (!type) return false;
  // Parameters such as charset are ignored and the media type is compared case-insensitively; a
  // missing Content-Type is refused.
  return boost::beast::iequals(trim(type->substr(0, type->find(';'))), "application/json");
}

// A 200 response carrying `body` (one answer, or the array of a batch's answers) in `form`.
http::Response answer_with(const std::string& body, AnswerForm form) {
  // The response is HTTP/1.1; `prepare_payload` below sets the Content-Length for the body that
  // was chosen.
  http::Response out(Status::ok, 11);
  if (form == AnswerForm::Json) {
    out.set(beast_http::field::content_type, "application/json");
    out.body() = body;
  } else {
    out.set(beast_http::field::content_type, "text/event-stream");
    out.set(beast_http::field::cache_control, "no-cache");
    // The whole body goes on one `data:` line, and the blank line that follows ends the event.
    out.body() = "event: message\ndata: " + body + "\n\n";
  }
  out.prepare_payload();
  return out;
}

http::Response answer(const jsonrpc::Response& response, AnswerForm form) {
  return answer_with(jsonrpc::serialize(response), form);
}

// The refusal of a message that cannot be taken, with the error answer it calls for.
http::Response refuse(const jsonrpc::Invalid& invalid, AnswerForm form) {
  http::Response refused = answer(invalid.response(), form);
  // The error answer keeps its form and body, but the HTTP status is raised from 200 to 400.
  refused.result(Status::bad_request);
  return refused;
}

http::Response missing_session() {
  return http::error_response(Status::bad_request, -32000,
                              "Bad Request: Mcp-Session-Id header is required");
}

http::Response unknown_session() {
  return http::error_response(Status::not_found, -32001, "Session not found");
}

std::optional<http::Response> check_version_header(const http::Request& request) {
  const auto version = http::first_header(request.base(), kVersionHeader);
  // A missing version header is accepted; only a present, unsupported one is refused, and its
  // message lists every supported version, separated by commas.
  if (!version || is_supported_protocol_version(*version)) return std::nullopt;
  std::string supported;
  for (auto v : kProtocolVersions) supported += (supported.empty() ? "" : ", ") + std::string(v);
  return http::error_response(
      Status::bad_request, -32000,
      "Bad Request: Unsupported protocol version: " + http::quoted_value(*version) +
          " (supported versions: " + supported + ")");
}

const jsonrpc::Request* as_request(const jsonrpc::Message& message) {
  // Null for any message that is not a request, such as a notification or a response from the
  // client.
  return std::get_if<jsonrpc::Request>(&message);
}

}  // namespace

StreamableHttpService::StreamableHttpService(HandlerFactory factory,
                                             std::shared_ptr<SessionManager> sessions)
    : factory_(std::move(factory)), sessions_(std::move(sessions)) {}

boost::asio::awaitable<http::Response> StreamableHttpService::handle(http::Request request) {
  // Only POST is wrapped: an exception thrown by it or by a handler becomes a 500 carrying the
  // exception text. DELETE and other methods are not caught here.
  if (request.method() == beast_http::verb::post) {
    try {
      co_return co_await post(std::move(request));
    } catch (const std::exception& failure) {
      co_return http::error_response(Status::internal_server_error, jsonrpc::code::internal_error,
                                     std::string("Internal error: ") + failure.what());
    }
  }
  if (request.method() == beast_http::verb::delete_) co_return end_session(request);
  http::Response refused =
      http::error_response(Status::method_not_allowed, -32000, "Method not allowed.");
  refused.set(beast_http::field::allow, "POST, DELETE");
  co_return refused;
}

boost::asio::awaitable<http::Response> StreamableHttpService::post(http::Request request) {
  // The checks run in this order: Accept (406), Content-Type (415), parse (400), and only then the
  // session. A malformed body is therefore refused before any session lookup.
  const auto form = answer_form(request);
  if (!form) {
    co_return http::error_response(
        Status::not_acceptable, -32000,
        "Not Acceptable: Client must accept application/json or text/event-stream");
  }
  if (!is_json_content(request)) {
    co_return http::error_response(Status::unsupported_media_type, -32000,
                                   "Unsupported Media Type: Content-Type must be application/json");
  }
  auto parsed = jsonrpc::parse_message_or_batch(request.body());
  if (!parsed) co_return refuse(parsed.error(), *form);
  if (auto* batch = std::get_if<jsonrpc::Batch>(&*parsed)) {
    co_return co_await post_batch(request, std::move(*batch), *form);
  }
  jsonrpc::Message message = std::get<jsonrpc::Message>(std::move(*parsed));
  const jsonrpc::Request* call = as_request(message);

  // Clients probe for newer protocol revisions before they initialize, with or without a session.
  if (call && call->method == kDiscover) {
    // Discovery is answered at HTTP 200 with a JSON-RPC method-not-found error, and no session is
    // needed.
    co_return answer(jsonrpc::Response::failure(call->id, jsonrpc::Error::method_not_found()),
                     *form);
  }
  if (call && call->method == kInitialize) {
    // Each `initialize` gets a new handler, and no version header is checked here. The session is
    // opened only on success; a failed initialize gets a 200 error answer without a session
    // header.
    std::shared_ptr<Handler> handler = factory_();
    auto initialized = initialize(*handler, *call);
    if (!initialized) {
      co_return answer(jsonrpc::Response::failure(call->id, initialized.error()), *form);
    }
    const std::string id = sessions_->open({handler, initialized->protocol_version});
    http::Response out = answer(initialized->response, *form);
    out.set(kSessionHeader, id);
    co_return out;
  }

  // The session is looked up before the version header is checked, so an unknown id gets 404 even
  // when the version is also bad. The lookup also counts as use and refreshes the session.
  const auto session_id = http::first_header(request.base(), kSessionHeader);
  if (!session_id) co_return missing_session();
  auto session = sessions_->find(*session_id);
  if (!session) co_return unknown_session();
  if (auto refused = check_version_header(request)) co_return std::move(*refused);

  // Notifications and client responses are not passed to the handler; they are acknowledged with
  // 202 and an empty body.
  if (!call) co_return http::empty_response(Status::accepted);
  co_return answer(co_await handle_request(session->handler, *call), *form);
}

boost::asio::awaitable<http::Response> StreamableHttpService::post_batch(
    const http::Request& request, jsonrpc::Batch batch, AnswerForm form) {
  const auto session_id = http::first_header(request.base(), kSessionHeader);
  if (!session_id) co_return missing_session();
  auto session = sessions_->find(*session_id);
  if (!session) co_return unknown_session();
  if (auto refused = check_version_header(request)) co_return std::move(*refused);
  // A session whose version does not accept batches gets a 400 invalid-request error with an empty
  // id.
  if (!accepts_batches(session->protocol_version)) {
    co_return refuse(
        jsonrpc::Invalid{jsonrpc::Error::invalid_request("a message must be a JSON object"), {}},
        form);
  }

  // Answers in the order of the requests; notifications and answers from the client get none.
  std::vector<jsonrpc::Response> answers;
  for (auto& element : batch) {
    // An element that failed to parse keeps its place in the answers, as its own error response.
    if (!element) {
      answers.push_back(element.error().response());
      continue;
    }
    const jsonrpc::Request* call = as_request(*element);
    if (!call) continue;
    if (call->method == kInitialize) {
      answers.push_back(jsonrpc::Response::failure(
          call->id, jsonrpc::Error::invalid_request("initialize must not be part of a batch")));
    } else {
      // Requests run one after another, each awaited before the next, so answers follow request
      // order.
      answers.push_back(co_await handle_request(session->handler, *call));
    }
  }
  // A batch of only notifications and responses is acknowledged with 202.
  if (answers.empty()) co_return http::empty_response(Status::accepted);
  co_return answer_with(jsonrpc::serialize(answers), form);
}

http::Response StreamableHttpService::end_session(const http::Request& request) {
  const auto session_id = http::first_header(request.base(), kSessionHeader);
  if (!session_id) return missing_session();
  // The existence check goes through `find`, so an expired session gets 404 here as well and a
  // live one is refreshed just before it is closed.
  if (!sessions_->find(*session_id)) return unknown_session();
  if (auto refused = check_version_header(request)) return std::move(*refused);
  sessions_->close(*session_id);
  return http::empty_response(Status::ok);
}

}  // namespace mcp
