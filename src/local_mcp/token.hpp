#pragma once

#include <string>
#include <string_view>

namespace local_mcp {

// The bearer token of one launch: two random version-4 UUIDs in their simple form (32 lowercase
// hexadecimal digits each), the first followed by the second. 64 characters.
std::string make_token();

// The one accepted `Authorization` value: "Bearer " and the token.
std::string expected_authorization(std::string_view token);

}  // namespace local_mcp
