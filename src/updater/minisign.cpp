/*
 * Reads minisign public-key files and verifies minisign signatures with libsodium. Both files
 * arrive as Base64 of the whole text file. Each is decoded, split into lines, and its key or
 * signature line is Base64-decoded again into fixed-size fields. verify_minisign checks the
 * algorithm, the key id, the Ed25519 signature over the data (or over its BLAKE2b hash), and then
 * the global signature over signature plus trusted comment. It returns that comment only after
 * both checks pass.
 */
#include "updater/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <optional>
#include <vector>

#include <fmt/format.h>

namespace updater {

namespace {

constexpr std::string_view kTrustedPrefix = "trusted comment: ";

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  // The capacity bounds the decoded length, since every 4 characters give at most 3 bytes; 3 spare
  // bytes are added. For example, 88 characters give room for 69 bytes.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  // Spaces, CR and LF in the input are skipped, so wrapped Base64 still decodes.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \r\n", &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  // Shrinks the buffer to the number of bytes actually decoded.
  out.resize(length);
  return out;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  // Splits on LF and drops a trailing CR. A final newline adds no empty line, but a blank line in
  // the middle yields an empty entry: "a\n\nb" gives "a", "", "b".
  while (!text.empty()) {
    const auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

error::Error bad_signature(std::string_view why) {
  return error::Error::failed(fmt::format("the update's signature does not verify: {}", why));
}

// The signature file's parts: algorithm, key id, signature, trusted comment, global signature.
struct SignatureFile {
  std::array<std::uint8_t, 2> algorithm{};
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// Expects an untrusted comment line, then the signature line, the trusted comment line and the
// global signature line; any lines after the fourth are ignored.
error::Result<SignatureFile> parse_signature_file(std::string_view signature_base64) {
  const auto file = decode_base64(signature_base64);
  if (!file) return bad_signature("the signature is not Base64");
  const auto lines = lines_of(as_text(*file));
  if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") ||
      !lines[2].starts_with(kTrustedPrefix)) {
    return bad_signature("the signature is not a minisign signature file");
  }
  const auto line = decode_base64(lines[1]);
  const auto global = decode_base64(lines[3]);
  // The signature line decodes to 74 bytes: a 2-byte algorithm, an 8-byte key id and a 64-byte
  // signature, copied out at offsets 0, 2 and 10.
  if (!line || line->size() != 2 + 8 + 64 || !global || global->size() != 64) {
    return bad_signature("the signature file's signature lines are malformed");
  }
  SignatureFile parsed;
  std::copy_n(line->begin(), 2, parsed.algorithm.begin());
  std::copy_n(line->begin() + 2, 8, parsed.key_id.begin());
  std::copy_n(line->begin() + 10, 64, parsed.signature.begin());
  // Only the text after the prefix is kept; this text is what the global signature covers.
  parsed.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  std::copy_n(global->begin(), 64, parsed.global_signature.begin());
  return parsed;
}

error::Result<void> require_sodium() {
  // sodium_init returns 0 on first setup and 1 if already set up, so only a negative value is a
  // failure. Calling it before each verification is therefore harmless.
  if (sodium_init() < 0) return error::Error::failed("libsodium could not be set up");
  return error::ok();
}

}  // namespace

std::string key_id_text(std::span<const std::uint8_t, 8> key_id) {
  // Stored little-endian; minisign prints it as a number.
  std::string text;
  // Bytes are printed from last to first, so key id bytes 01 02 … 08 print as "0807060504030201".
  for (std::size_t i = key_id.size(); i-- > 0;) text += fmt::format("{:02X}", key_id[i]);
  return text;
}

error::Result<PublicKey> PublicKey::from_base64_file(std::string_view base64) {
  const auto invalid = [](std::string_view why) {
    return error::Error::failed(fmt::format("the update public key is not valid: {}", why));
  };
  const auto file = decode_base64(base64);
  if (!file) return invalid("not Base64");
  const auto lines = lines_of(as_text(*file));
  if (lines.size() < 2 || !lines[0].starts_with("untrusted comment:")) {
    return invalid("not a minisign public-key file");
  }
  const auto line = decode_base64(lines[1]);
  // The key line must be 42 bytes: the algorithm tag, the 8-byte key id at offset 2 and the
  // 32-byte Ed25519 key at offset 10.
  if (!line || line->size() != 2 + 8 + 32) return invalid("the key line is malformed");
  if ((*line)[0] != 'E' || (*line)[1] != 'd') return invalid("not an Ed25519 key");
  PublicKey key;
  std::copy_n(line->begin() + 2, 8, key.key_id.begin());
  std::copy_n(line->begin() + 10, 32, key.key.begin());
  return key;
}

error::Result<std::string> verify_minisign(std::span<const std::uint8_t> data,
                                           std::string_view signature_base64,
                                           const PublicKey& key) {
  TRY(require_sodium());
  const SignatureFile file = TRY(parse_signature_file(signature_base64));
  // "ED" means the signature covers a hash of the data and "Ed" means it covers the raw data; any
  // other tag is refused.
  const bool prehashed = file.algorithm == std::array<std::uint8_t, 2>{'E', 'D'};
  if (!prehashed && file.algorithm != std::array<std::uint8_t, 2>{'E', 'd'}) {
    return bad_signature("unknown signature algorithm");
  }
  // Compared before any cryptography, so a signature made with another key gets a message naming
  // both ids.
  if (file.key_id != key.key_id) {
    return bad_signature(fmt::format("it was made with the key {}, not the update key {}",
                                     key_id_text(file.key_id), key_id_text(key.key_id)));
  }
  // crypto_generichash_BYTES_MAX is 64, so this holds the 512-bit BLAKE2b hash of the whole data.
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
  std::span<const std::uint8_t> message = data;
  if (prehashed) {
    crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
    // From here message views the local hash, which lives until the function returns.
    message = hash;
  }
  if (crypto_sign_verify_detached(file.signature.data(), message.data(), message.size(),
                                  key.key.data()) != 0) {
    return bad_signature("the archive does not match its signature");
  }
  // The global signature covers the 64 signature bytes followed by the trusted comment's text,
  // which ties the comment to this particular signature.
  std::vector<std::uint8_t> global(file.signature.begin(), file.signature.end());
  global.insert(global.end(), file.trusted_comment.begin(), file.trusted_comment.end());
  if (crypto_sign_verify_detached(file.global_signature.data(), global.data(), global.size(),
                                  key.key.data()) != 0) {
    return bad_signature("the trusted comment does not match its global signature");
  }
  return file.trusted_comment;
}

}  // namespace updater
