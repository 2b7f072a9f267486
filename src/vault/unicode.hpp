#pragma once

#include <string>
#include <string_view>

// Unicode helpers over UTF-8 text, backed by ICU.
namespace vault::unicode {

// The full lower-case mapping of the root locale (so "İ" becomes "i̇", never locale-dependent).
// Ill-formed bytes pass through unchanged.
std::string to_lower(std::string_view utf8);

// Whether the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8, each maximal ill-formed subpart replaced by one U+FFFD.
std::string decode_lossy(std::string_view bytes);

// The text without leading and trailing characters of the White_Space property.
std::string_view trim(std::string_view utf8);

}  // namespace vault::unicode
