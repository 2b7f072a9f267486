#include "local_mcp/token.hpp"

#include <array>
#include <cstdint>
#include <stdexcept>

#include <sodium.h>

namespace local_mcp {

namespace {

// A version-4 UUID from the system's random source, as 32 lowercase hexadecimal digits.
std::string simple_uuid_v4() {
  std::array<std::uint8_t, 16> bytes;
  randombytes_buf(bytes.data(), bytes.size());
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  std::array<char, 33> hex;
  sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
  return std::string(hex.data(), 32);
}

}  // namespace

std::string make_token() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
  return simple_uuid_v4() + simple_uuid_v4();
}

std::string expected_authorization(std::string_view token) {
  return "Bearer " + std::string(token);
}

}  // namespace local_mcp
