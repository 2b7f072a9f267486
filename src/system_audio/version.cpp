#include "system_audio/version.hpp"

#include <cstdint>
#include <optional>

namespace system_audio::imp {

namespace {

bool is_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xe0) == 0xc0) {
      length = 2;
      code = c & 0x1f;
    } else if ((c & 0xf0) == 0xe0) {
      length = 3;
      code = c & 0x0f;
    } else if ((c & 0xf8) == 0xf0) {
      length = 4;
      code = c & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xc0) != 0x80) return false;
      code = (code << 6) | (next & 0x3f);
    }
    const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) {
      return false;
    }
    i += length;
  }
  return true;
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// A decimal unsigned 32-bit number with an optional leading "+"; none for anything else.
std::optional<std::uint32_t> parse_u32(std::string_view field) {
  if (field.starts_with('+')) field.remove_prefix(1);
  if (field.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

bool version_supports_capture(std::string_view text) {
  if (!is_utf8(text)) return false;
  const std::string_view version = trim(text);
  const auto first_dot = version.find('.');
  const std::string_view major_text = version.substr(0, first_dot);
  std::string_view minor_text;
  if (first_dot != std::string_view::npos) {
    minor_text = version.substr(first_dot + 1);
    minor_text = minor_text.substr(0, minor_text.find('.'));
  }
  const std::uint32_t major = parse_u32(major_text).value_or(0);
  const std::uint32_t minor = parse_u32(minor_text).value_or(0);
  return major > 14 || (major == 14 && minor >= 2);
}

}  // namespace system_audio::imp
