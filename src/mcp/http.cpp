#include "mcp/http.hpp"

#include <string>

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/field.hpp>

namespace mcp::http {

Response empty_response(Status status) {
  Response response(status, 11);
  response.prepare_payload();
  return response;
}

Response error_response(Status status, std::int64_t code, std::string_view message) {
  Response response(status, 11);
  response.set(beast_http::field::content_type, "application/json");
  response.body() = jsonrpc::serialize(
      jsonrpc::Response::failure(std::nullopt, jsonrpc::Error{code, std::string(message), {}}));
  response.prepare_payload();
  return response;
}

std::optional<std::string_view> first_header(const RequestHead& head, std::string_view name) {
  // The fields in the order they arrived: the first one with the name decides.
  for (const auto& field : head) {
    if (boost::beast::iequals(field.name_string(), name)) {
      return std::string_view(field.value().data(), field.value().size());
    }
  }
  return std::nullopt;
}

std::size_t count_headers(const RequestHead& head, std::string_view name) {
  return head.count(name);
}

}  // namespace mcp::http
