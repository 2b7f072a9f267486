#pragma once

#include <string>
#include <string_view>

// The text forms of a child's output: bytes decoded as UTF-8 and trimmed of Unicode white space.
namespace process {

// Decodes `bytes` as UTF-8, replacing each maximal ill-formed subpart with one U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

// True if `bytes` is well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// True for the characters with the Unicode White_Space property.
bool is_white_space(char32_t code_point);

// True if `text` (valid UTF-8) holds a White_Space character anywhere.
bool has_white_space(std::string_view text);

// `text` (valid UTF-8) without White_Space characters at either end.
std::string_view trim_white_space(std::string_view text);

// The decoded and trimmed form of a child's output bytes.
std::string decode_and_trim(std::string_view bytes);

}  // namespace process
