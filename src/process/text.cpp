/*
 * Turns a child's raw output bytes into text with ICU's UTF-8 macros. `decode_utf8_lossy` copies
 * well-formed runs whole and puts one U+FFFD in place of each ill-formed piece. `trim_white_space`
 * then narrows that result from both ends by the White_Space property, and `decode_and_trim`
 * chains the two.
 */
#include "process/text.hpp"

#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace process {

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto length = static_cast<std::int32_t>(bytes.size());
  std::int32_t run_start = 0;  // start of the well-formed bytes not yet copied
  std::int32_t offset = 0;
  while (offset < length) {
    // ASCII bytes stay in the pending run and are copied later in one append.
    if (data[offset] < 0x80) {
      ++offset;
      continue;
    }
    const std::int32_t start = offset;
    UChar32 code_point;
    // ICU consumes exactly one maximal subpart of an ill-formed sequence and yields a negative
    // value for it.
    U8_NEXT(data, offset, length, code_point);
    if (code_point < 0) {
      out.append(bytes.substr(static_cast<std::size_t>(run_start),
                              static_cast<std::size_t>(start - run_start)));
      // U+FFFD in UTF-8. For "a\xFFb": at offset 1 the byte is ill-formed, so "a" and U+FFFD are
      // appended and `run_start` becomes 2; the final append adds "b".
      out.append("\xEF\xBF\xBD");
      run_start = offset;
    }
  }
  out.append(bytes.substr(static_cast<std::size_t>(run_start)));
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto length = static_cast<std::int32_t>(bytes.size());
  for (std::int32_t offset = 0; offset < length;) {
    UChar32 code_point;
    U8_NEXT(data, offset, length, code_point);
    if (code_point < 0) return false;
  }
  return true;
}

bool is_white_space(char32_t code_point) {
  return u_isUWhiteSpace(static_cast<UChar32>(code_point));
}

bool has_white_space(std::string_view text) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t offset = 0; offset < length;) {
    UChar32 code_point;
    // Ill-formed bytes read as U+FFFD, which is not white space.
    U8_NEXT_OR_FFFD(data, offset, length, code_point);
    if (is_white_space(static_cast<char32_t>(code_point))) return true;
  }
  return false;
}

std::string_view trim_white_space(std::string_view text) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t begin = 0;
  while (begin < length) {
    std::int32_t next = begin;
    UChar32 code_point;
    U8_NEXT_OR_FFFD(data, next, length, code_point);
    if (!is_white_space(static_cast<char32_t>(code_point))) break;
    begin = next;
  }
  std::int32_t end = length;
  while (end > begin) {
    std::int32_t previous = end;
    UChar32 code_point;
    // `begin` is the lower bound, so the backward scan never reaches characters that the forward
    // scan already trimmed.
    U8_PREV_OR_FFFD(data, begin, previous, code_point);
    if (!is_white_space(static_cast<char32_t>(code_point))) break;
    end = previous;
  }
  // For all-white-space text, `begin` reaches `length`, the second loop does not run, and the view
  // is empty.
  return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

std::string decode_and_trim(std::string_view bytes) {
  const std::string decoded = decode_utf8_lossy(bytes);
  // The view points into `decoded`, so it is copied before `decoded` is destroyed.
  return std::string(trim_white_space(decoded));
}

}  // namespace process
