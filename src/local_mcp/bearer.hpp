#pragma once

#include <optional>
#include <string_view>

#include "mcp/http.hpp"

namespace local_mcp {

// The bearer check in front of every request: nothing when the first `Authorization` header is,
// byte for byte as sent (white space at its end included), the expected value (the request then
// goes on unchanged), else a 401 with an empty body. A value with a byte outside visible ASCII or
// tab is refused whatever else it holds. Nothing is logged either way.
std::optional<mcp::http::Response> require_bearer(const mcp::http::Head& request,
                                                  std::string_view expected);

}  // namespace local_mcp
