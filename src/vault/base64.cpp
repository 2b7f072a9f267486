/*
 * Converts bytes to padded standard Base64 and back, with decoding refusing anything that is not
 * the canonical encoding. A table built at compile time maps each byte to its 6-bit value or to
 * kNotSymbol. decode checks every symbol, the length, the padding and the last symbol's unused
 * bits before it converts any, so a refused input yields no partial output.
 */
#include "vault/base64.hpp"

#include <array>

#include <fmt/format.h>

namespace vault::base64 {

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kNotSymbol = 0xFF;

constexpr std::array<std::uint8_t, 256> make_table() {
  std::array<std::uint8_t, 256> table{};
  for (auto& entry : table) entry = kNotSymbol;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return table;
}

constexpr std::array<std::uint8_t, 256> kValues = make_table();

error::Error invalid_symbol(unsigned char byte, std::size_t offset) {
  return error::Error::refused(fmt::format("Invalid symbol {}, offset {}.", byte, offset));
}

}  // namespace

std::string encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes make a 24-bit group cut into four 6-bit symbols from the top: 0x4D 0x61 0x6E
    // give 19, 22, 5, 46, which is "TWFu".
    const std::uint32_t group = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += kAlphabet[(group >> 6) & 63];
    out += kAlphabet[group & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    const std::uint32_t group = data[i] << 16;
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    const std::uint32_t group = (data[i] << 16) | (data[i + 1] << 8);
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += kAlphabet[(group >> 6) & 63];
    out += '=';
  }
  return out;
}

error::Result<std::string> decode(std::string_view text) {
  const auto* data = reinterpret_cast<const unsigned char*>(text.data());
  // The padding is the final run of "="; every other byte must be a symbol.
  std::size_t symbols = text.size();
  while (symbols > 0 && data[symbols - 1] == '=') --symbols;
  for (std::size_t i = 0; i < symbols; ++i) {
    if (kValues[data[i]] == kNotSymbol) return invalid_symbol(data[i], i);
  }
  // Each symbol carries 6 bits, so a lone symbol in the last group cannot make a byte; two symbols
  // give one byte and three give two.
  const std::size_t leftover = symbols % 4;
  if (leftover == 1) {
    return error::Error::refused(fmt::format("Invalid input length: {}", symbols));
  }
  const std::size_t padding = text.size() - symbols;
  // Two leftover symbols need "==", three need "=", and a full last group needs none, since (4 -
  // 0) % 4 is 0.
  if (padding != (4 - leftover) % 4) return error::Error::refused("Invalid padding");

  if (leftover != 0) {
    const std::size_t last = symbols - 1;
    // Two symbols hold 12 bits for one byte, leaving the last symbol's low 4 bits unused; three
    // hold 18 bits for two bytes, leaving 2.
    const std::uint8_t unused_mask = leftover == 2 ? 0x0F : 0x03;
    if ((kValues[data[last]] & unused_mask) != 0) {
      return error::Error::refused(
          fmt::format("Invalid last symbol {}, offset {}.", data[last], last));
    }
  }

  std::string out;
  out.reserve(symbols / 4 * 3 + 2);
  std::uint32_t accumulator = 0;
  int bits = 0;
  for (std::size_t i = 0; i < symbols; ++i) {
    accumulator = (accumulator << 6) | kValues[data[i]];
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((accumulator >> bits) & 0xFF);
    }
  }
  return out;
}

}  // namespace vault::base64
