/*
 * Wraps ICU for the UTF-8 work on text: lower-casing, validation, lossy decoding and trimming.
 * Lower-casing, validation and lossy decoding first test for pure ASCII or well-formed input and
 * return early there. Otherwise they walk the bytes with ICU's UTF-8 macros or its root-locale
 * case map. Byte offsets are held in int32_t, the index type those macros use, and ill-formed
 * bytes never make a function fail.
 */
#include "vault/unicode.hpp"

#include <algorithm>
#include <memory>

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace vault::unicode {

namespace {

// Lets unique_ptr close the ICU case map on every return path of to_lower.
struct CaseMapCloser {
  void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

// Decodes the code point ending at `end` (exclusive), or returns a negative value.
UChar32 previous_code_point(std::string_view text, int32_t& end) {
  UChar32 c;
  // U8_PREV moves end back to the first byte of that code point, with 0 as the lower bound, so the
  // caller's offset advances backwards.
  U8_PREV(reinterpret_cast<const uint8_t*>(text.data()), 0, end, c);
  return c;
}

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

std::string to_lower(std::string_view utf8) {
  // ASCII text maps within ASCII (the full mapping adds nothing there); most paths are ASCII.
  if (is_ascii(utf8)) {
    std::string out(utf8);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  UErrorCode status = U_ZERO_ERROR;
  // "" names the root locale, so the mapping never depends on the user's language.
  std::unique_ptr<UCaseMap, CaseMapCloser> map(ucasemap_open("", 0, &status));
  // If the case map cannot be opened, the text is returned unchanged rather than failing.
  if (U_FAILURE(status)) return std::string(utf8);
  // Starts at one and a half times the input plus 8 bytes, e.g. 20 bytes for 8 input bytes,
  // because lower-casing can lengthen text.
  std::string out(utf8.size() + utf8.size() / 2 + 8, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    status = U_ZERO_ERROR;
    const int32_t length =
        ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()), utf8.data(),
                             static_cast<int32_t>(utf8.size()), &status);
    // On overflow ICU returns the length it needs, so the second attempt uses an exactly sized
    // buffer; if that also fails, the input comes back unchanged.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(static_cast<std::size_t>(length));
      continue;
    }
    if (U_FAILURE(status)) return std::string(utf8);
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return std::string(utf8);
}

bool is_valid_utf8(std::string_view bytes) {
  if (is_ascii(bytes)) return true;
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  const auto length = static_cast<int32_t>(bytes.size());
  int32_t i = 0;
  while (i < length) {
    UChar32 c;
    // U8_NEXT always advances i, past one code point or one ill-formed sequence, and sets c
    // negative for the latter, so the loop ends.
    U8_NEXT(data, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

std::string decode_lossy(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  const auto length = static_cast<int32_t>(bytes.size());
  std::string out;
  out.reserve(bytes.size() + 16);
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 c;
    // ICU advances past one maximal ill-formed subpart, as the Unicode standard recommends.
    U8_NEXT(data, i, length, c);
    if (c < 0) {
      // The UTF-8 encoding of U+FFFD, added once for each ill-formed subpart.
      out += "\xEF\xBF\xBD";
    } else {
      // Well-formed code points are copied as their original bytes, not re-encoded.
      out.append(bytes.data() + start, static_cast<std::size_t>(i - start));
    }
  }
  return out;
}

std::string_view trim(std::string_view utf8) {
  const auto* data = reinterpret_cast<const uint8_t*>(utf8.data());
  const auto length = static_cast<int32_t>(utf8.size());
  int32_t begin = 0;
  while (begin < length) {
    int32_t next = begin;
    UChar32 c;
    U8_NEXT(data, next, length, c);
    // An ill-formed sequence stops the trim like any non-space character, so invalid bytes at
    // either end are kept.
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = next;
  }
  int32_t end = length;
  // Stopping at begin keeps the backward scan from crossing the front trim, so all-space text
  // gives an empty view.
  while (end > begin) {
    int32_t previous = end;
    const UChar32 c = previous_code_point(utf8, previous);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = previous;
  }
  // The result is a view into the caller's text and is only valid while that text lives.
  return utf8.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

}  // namespace vault::unicode
