#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "jsonrpc/message.hpp"

// The HTTP messages of the streamable transport and the small helpers every layer uses.
namespace mcp::http {

namespace beast_http = boost::beast::http;

using Request = beast_http::request<beast_http::string_body>;
using RequestHead = beast_http::request_header<>;
using Response = beast_http::response<beast_http::string_body>;
using Status = beast_http::status;

// The head of a request: its fields as parsed, and its bytes as they were received (request line
// and fields, up to and without the blank line), for checks that must see a value exactly as sent.
struct Head {
  const RequestHead& fields;
  std::string_view raw;
};

// A check that sees the head of every request, before its body is read and before any other
// check: nothing lets the request pass, a response refuses it.
using Guard = std::function<std::optional<Response>(const Head& head)>;

// The transport's own limits.
struct Limits {
  std::size_t max_body = 64 * 1024 * 1024;
  std::size_t max_head = 64 * 1024;
  // The deadline of each write of a response.
  std::chrono::steady_clock::duration idle_timeout = std::chrono::seconds(60);
  // A request's body must come at `min_body_rate` bytes a second on average, counted from
  // `body_grace` after its head; a body that falls behind ends its connection, so slow bodies
  // cannot hold the server's slots.
  std::chrono::steady_clock::duration body_grace = std::chrono::seconds(10);
  std::size_t min_body_rate = 64 * 1024;
  // A connection that has not delivered a whole request head this long after it was accepted (or
  // after its last response) is closed, so that idle connections cannot hold the server's slots.
  std::chrono::steady_clock::duration head_timeout = std::chrono::seconds(5);
  // The connections served at once (at most a quarter of the descriptor limit); one accepted
  // beyond them takes the slot of the connection that has waited longest on its peer (for a
  // request head or body, or to take a refusal), and is closed when none waits.
  std::size_t max_connections = 256;
};

// A response with an empty body.
Response empty_response(Status status);
// A response whose body is a JSON-RPC error with a null id, as the transport's refusals carry.
Response error_response(Status status, std::int64_t code, std::string_view message);

// A header value fit to quote in a message: bytes outside visible ASCII become "?".
std::string quoted_value(std::string_view value);

// The value of the first header with this name, if any.
std::optional<std::string_view> first_header(const RequestHead& head, std::string_view name);
// The value of the first field with this name in a raw head, as sent: without the white space
// after the colon but with any at its end. The parsed fields drop both.
std::optional<std::string_view> first_raw_header(std::string_view raw_head, std::string_view name);
// How many headers with this name the request has.
std::size_t count_headers(const RequestHead& head, std::string_view name);

}  // namespace mcp::http
