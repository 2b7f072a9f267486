#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "error/error.hpp"

namespace updater {

// A minisign public key: its 8-byte key id and its Ed25519 key.
struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};

  // From the Base64 of a minisign public-key file (a comment line, then the key line).
  static error::Result<PublicKey> from_base64_file(std::string_view base64);
};

// The key id as minisign prints it: 16 upper-case hex digits.
std::string key_id_text(std::span<const std::uint8_t, 8> key_id);

// Checks `data` against the Base64 of a minisign signature file made with `key`: the key id,
// the Ed25519 signature of the data (legacy "Ed", or "ED" over its BLAKE2b-512 hash) and the
// global signature that binds the trusted comment to it. Answers the trusted comment.
error::Result<std::string> verify_minisign(std::span<const std::uint8_t> data,
                                           std::string_view signature_base64, const PublicKey& key);

}  // namespace updater
