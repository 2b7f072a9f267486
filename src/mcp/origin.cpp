#include "mcp/origin.hpp"

#include <algorithm>
#include <cctype>
#include <string>

#include "text/ascii.hpp"

namespace mcp::http {

namespace {

bool all_digits(std::string_view text) {
  // A port has one to five digits: "" and "123456" are both rejected.
  return !text.empty() && text.size() <= 5 &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

bool is_loopback_name(std::string_view host) {
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

}  // namespace

bool is_loopback_host(std::string_view host, std::uint16_t port) {
  // Lowercasing lets "LOCALHOST:8080" match. A Host without a port, or naming [::1], is never
  // accepted.
  const std::string value = text::ascii_lower(host);
  const std::string suffix = ":" + std::to_string(port);
  return value == "127.0.0.1" + suffix || value == "localhost" + suffix;
}

bool is_loopback_origin(std::string_view origin) {
  const std::string value = text::ascii_lower(origin);
  std::string_view rest(value);
  if (rest.starts_with("http://")) {
    rest.remove_prefix(7);
  } else if (rest.starts_with("https://")) {
    rest.remove_prefix(8);
  } else {
    return false;
  }
  // An IPv6 literal carries colons of its own; the port follows its closing bracket.
  std::size_t port_start = rest.starts_with("[") ? rest.find("]:") : rest.rfind(':');
  if (rest.starts_with("[") && port_start != std::string_view::npos) ++port_start;
  if (port_start != std::string_view::npos) {
    // "localhost:" (empty port) and "localhost:80/x" are both rejected here.
    if (!all_digits(rest.substr(port_start + 1))) return false;
    rest = rest.substr(0, port_start);
  }
  return is_loopback_name(rest);
}

std::optional<Response> check_host_and_origin(const RequestHead& head, std::uint16_t port) {
  const auto host = first_header(head, "Host");
  // A missing, repeated or foreign Host gets a 403. Counting rejects a second Host header even
  // when the first one alone would pass.
  if (!host || count_headers(head, "Host") != 1 || !is_loopback_host(*host, port)) {
    return error_response(Status::forbidden, -32000,
                          "Forbidden: invalid Host header: " + quoted_value(host.value_or("")));
  }
  // A request with no Origin header passes this step.
  if (const auto origin = first_header(head, "Origin")) {
    if (!is_loopback_origin(*origin)) {
      return error_response(Status::forbidden, -32000,
                            "Forbidden: invalid Origin header: " + quoted_value(*origin));
    }
  }
  return std::nullopt;
}

}  // namespace mcp::http
