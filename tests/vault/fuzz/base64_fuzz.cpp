// Feeds arbitrary bytes to the strict Base64 decoder: no crash, every accepted text is the
// canonical encoding of what it decodes to, and every refusal carries one of the four messages.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "vault/base64.hpp"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

bool starts_with(const std::string& text, std::string_view prefix) {
  return text.rfind(prefix, 0) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (const auto decoded = vault::base64::decode(input)) {
    require(vault::base64::encode(*decoded) == input);
  } else {
    const auto& message = decoded.error().text();
    require(starts_with(message, "Invalid symbol ") ||
            starts_with(message, "Invalid input length: ") ||
            starts_with(message, "Invalid last symbol ") || message == "Invalid padding");
  }
  const auto round_trip = vault::base64::decode(vault::base64::encode(input));
  require(round_trip.has_value() && *round_trip == input);
  return 0;
}
