#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "mcp/http.hpp"

namespace mcp::http {

// True for a Host header naming this loopback server: "127.0.0.1:<port>" or "localhost:<port>".
bool is_loopback_host(std::string_view host, std::uint16_t port);
// True for an Origin of a page served from this machine: http or https on 127.0.0.1, localhost
// or [::1], with any port.
bool is_loopback_origin(std::string_view origin);

// Protection against DNS rebinding: refuses with 403 a request whose Host is not this loopback
// server, or whose Origin header is present and not a loopback origin.
std::optional<Response> check_host_and_origin(const RequestHead& head, std::uint16_t port);

}  // namespace mcp::http
