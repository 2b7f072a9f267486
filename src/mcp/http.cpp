/*
 * Builds the transport's responses and reads header values, either from the parsed fields or from
 * the head's bytes as they were received. Both response builders produce HTTP/1.1 messages and
 * call prepare_payload, so the framing headers always match the body. first_raw_header walks the
 * CRLF-separated lines after the request line itself, so a value keeps the trailing white space
 * that the parsed fields drop. quoted_value makes a header value printable before it goes into an
 * error message.
 */
#include "mcp/http.hpp"

#include <string>

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/field.hpp>

namespace mcp::http {

Response empty_response(Status status) {
  Response response(status, 11);
  // With an empty body this sets the framing so the client knows the response has ended without
  // waiting for more bytes.
  response.prepare_payload();
  return response;
}

Response error_response(Status status, std::int64_t code, std::string_view message) {
  Response response(status, 11);
  response.set(beast_http::field::content_type, "application/json");
  // The id is null because the transport refuses a request before any JSON-RPC id has been read
  // from it.
  response.body() = jsonrpc::serialize(
      jsonrpc::Response::failure(std::nullopt, jsonrpc::Error{code, std::string(message), {}}));
  response.prepare_payload();
  return response;
}

std::string quoted_value(std::string_view value) {
  std::string out(value);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e) c = '?';
  }
  return out;
}

std::optional<std::string_view> first_header(const RequestHead& head, std::string_view name) {
  // The fields in the order they arrived: the first one with the name decides.
  for (const auto& field : head) {
    if (boost::beast::iequals(field.name_string(), name)) {
      // The view points into the head's own storage and is valid only while the head lives.
      return std::string_view(field.value().data(), field.value().size());
    }
  }
  return std::nullopt;
}

std::optional<std::string_view> first_raw_header(std::string_view raw_head, std::string_view name) {
  // The first line is the request line; each later one is a field.
  std::size_t line_start = raw_head.find("\r\n");
  while (line_start != std::string_view::npos) {
    line_start += 2;
    const std::size_t line_end = raw_head.find("\r\n", line_start);
    const std::string_view line =
        raw_head.substr(line_start, line_end == std::string_view::npos ? std::string_view::npos
                                                                       : line_end - line_start);
    const std::size_t colon = line.find(':');
    // Lines without a colon are skipped. The name must match case-insensitively everything before
    // the colon, so "Host :" does not match "Host".
    if (colon != std::string_view::npos && boost::beast::iequals(line.substr(0, colon), name)) {
      std::string_view value = line.substr(colon + 1);
      // Only leading spaces and tabs are dropped: "Host: \tlocalhost:80 " gives "localhost:80 ".
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
      return value;
    }
    // After the last line this is npos, which ends the loop.
    line_start = line_end;
  }
  return std::nullopt;
}

std::size_t count_headers(const RequestHead& head, std::string_view name) {
  return head.count(name);
}

}  // namespace mcp::http
