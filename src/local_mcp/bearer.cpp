#include "local_mcp/bearer.hpp"

#include <algorithm>

#include <sodium.h>

namespace local_mcp {

namespace {

bool is_visible_ascii_or_tab(unsigned char byte) {
  return byte == '\t' || (byte >= 0x20 && byte <= 0x7e);
}

// Compares in time independent of where the texts differ, so the token cannot be guessed byte by
// byte from response times.
bool equal_in_constant_time(std::string_view given, std::string_view expected) {
  if (given.size() != expected.size()) return false;
  return sodium_memcmp(given.data(), expected.data(), expected.size()) == 0;
}

mcp::http::Response unauthorized() {
  mcp::http::Response response(mcp::http::Status::unauthorized, 11);
  response.prepare_payload();
  return response;
}

}  // namespace

std::optional<mcp::http::Response> require_bearer(const mcp::http::Head& request,
                                                  std::string_view expected) {
  const auto value = mcp::http::first_raw_header(request.raw, "Authorization");
  if (!value) return unauthorized();
  if (!std::all_of(value->begin(), value->end(),
                   [](char c) { return is_visible_ascii_or_tab(static_cast<unsigned char>(c)); })) {
    return unauthorized();
  }
  if (!equal_in_constant_time(*value, expected)) return unauthorized();
  return std::nullopt;
}

}  // namespace local_mcp
