/*
 * Serialises Boost.JSON values to JSON text for pages, refusing non-finite numbers and strings or
 * keys that are not UTF-8. JsonWriter::value walks arrays and objects recursively and sends every
 * string and key through quoted. quoted scans eight bytes at a time to skip plain text, checks
 * multi-byte sequences with sequence_length, and escapes quotes, backslashes and control bytes.
 * Plain runs are written in one append each. is_valid_utf8 uses the same sequence check without
 * writing anything.
 */
#include "shell/json_text.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

#include <boost/json/serialize.hpp>

namespace shell {

namespace {

constexpr const char* kStringRefusal = "cannot serialise a string that is not UTF-8 as JSON";
constexpr const char* kKeyRefusal = "cannot serialise a key that is not UTF-8 as JSON";

// The length of the well-formed UTF-8 sequence that starts a non-ASCII byte at `bytes`, or 0.
std::size_t sequence_length(const unsigned char* bytes, std::size_t available) {
  const unsigned char lead = bytes[0];
  std::size_t length;
  // Second-byte bounds default to the continuation range. Some lead bytes narrow them to shut out
  // overlong forms and code points past U+10FFFF: for example, E0 80 80 is rejected because low
  // becomes 0xA0.
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no UTF-16 surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut short by the end of the text is malformed.
  if (length > available) return 0;
  if (bytes[1] < low || bytes[1] > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (bytes[k] < 0x80 || bytes[k] > 0xBF) return 0;
  }
  return length;
}

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// Nonzero exactly when some byte of `word` is zero.
constexpr std::uint64_t any_zero(std::uint64_t word) {
  return (word - kOnes) & ~word & kHighBits;
}

// True when one of eight bytes is more than a plain copy: a control character, a quote, a
// backslash or part of a multi-byte sequence. Text is mostly plain, and this keeps it at a few
// instructions per eight bytes.
constexpr bool needs_care(std::uint64_t word) {
  // Terms: a high bit means non-ASCII. A borrow out of subtracting 0x20 means a byte below 0x20.
  // XOR with a repeated quote or backslash turns that byte into zero for any_zero. A false alarm
  // costs only the byte-by-byte path.
  return ((word & kHighBits) | ((word - 0x20 * kOnes) & ~word & kHighBits) |
          any_zero(word ^ ('"' * kOnes)) | any_zero(word ^ ('\\' * kOnes))) != 0;
}

// The escape of a byte that JSON strings cannot hold as it is, written as Boost.JSON does.
void append_escape(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (c) {
    case '"':
      out.append("\\\"");
      return;
    case '\\':
      out.append("\\\\");
      return;
    case '\b':
      out.append("\\b");
      return;
    case '\t':
      out.append("\\t");
      return;
    case '\n':
      out.append("\\n");
      return;
    case '\f':
      out.append("\\f");
      return;
    case '\r':
      out.append("\\r");
      return;
    default:
      const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
      out.append(escape, sizeof escape);
  }
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t i = 0; i < text.size();) {
    if (bytes[i] < 0x80) {
      ++i;
      continue;
    }
    const std::size_t length = sequence_length(bytes + i, text.size() - i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

error::Result<void> JsonWriter::quoted(std::string_view text, const char* refusal) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::string& out = *out_;
  out.push_back('"');
  // Plain bytes are not appended as they are passed. They wait between `copied` and `i` until the
  // next escape or the end.
  std::size_t copied = 0;  // bytes before this index are written
  for (std::size_t i = 0; i < size;) {
    // The word test needs eight readable bytes, so a tail of fewer than eight is checked byte by
    // byte.
    if (size - i >= 8) {
      std::uint64_t word;
      std::memcpy(&word, bytes + i, 8);
      if (!needs_care(word)) {
        i += 8;
        continue;
      }
    }
    const unsigned char c = bytes[i];
    if (c >= 0x80) {
      const std::size_t length = sequence_length(bytes + i, size - i);
      // The opening quote and earlier bytes are already in the output, so the text is left
      // incomplete.
      if (length == 0) return error::Error::failed(refusal);
      i += length;
    } else if (c < 0x20 || c == '"' || c == '\\') {
      // Flush the pending plain run before the escape, keeping byte order.
      out.append(text.data() + copied, i - copied);
      append_escape(out, c);
      copied = ++i;
    } else {
      ++i;
    }
  }
  out.append(text.data() + copied, size - copied);
  out.push_back('"');
  return error::ok();
}

error::Result<void> JsonWriter::string(std::string_view text) {
  return quoted(text, kStringRefusal);
}

error::Result<void> JsonWriter::key(std::string_view key) {
  TRY(quoted(key, kKeyRefusal));
  out_->push_back(':');
  return error::ok();
}

void JsonWriter::integer(std::int64_t number) {
  // 24 bytes hold any int64, whose longest form, the minimum, takes 20 characters.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  out_->append(digits, end);
}

error::Result<void> JsonWriter::value(const boost::json::value& value) {
  switch (value.kind()) {
    case boost::json::kind::null:
      null();
      return error::ok();
    case boost::json::kind::bool_:
      raw(value.get_bool() ? "true" : "false");
      return error::ok();
    case boost::json::kind::int64:
      integer(value.get_int64());
      return error::ok();
    case boost::json::kind::uint64: {
      char digits[24];
      const auto end = std::to_chars(digits, digits + sizeof digits, value.get_uint64()).ptr;
      out_->append(digits, end);
      return error::ok();
    }
    case boost::json::kind::double_:
      // JSON has no form for NaN or infinity, so these are refused.
      if (!std::isfinite(value.get_double())) {
        return error::Error::failed("cannot serialise a non-finite number as JSON");
      }
      // A double value serialises as the bare number.
      out_->append(boost::json::serialize(value));  // Boost.JSON's shortest round-trip form
      return error::ok();
    case boost::json::kind::string:
      return string(value.get_string());
    case boost::json::kind::array: {
      raw("[");
      bool first = true;
      for (const auto& item : value.get_array()) {
        if (!first) raw(",");
        first = false;
        TRY(this->value(item));
      }
      raw("]");
      return error::ok();
    }
    case boost::json::kind::object: {
      raw("{");
      bool first = true;
      for (const auto& member : value.get_object()) {
        if (!first) raw(",");
        first = false;
        TRY(key(member.key()));
        TRY(this->value(member.value()));
      }
      raw("}");
      return error::ok();
    }
  }
  return error::ok();
}

std::size_t JsonText::size() const {
  std::size_t size = text.size();
  for (const auto& piece : rest) size += piece.size();
  return size;
}

std::string JsonText::joined() && {
  // With no extra pieces the text is moved out without copying.
  if (rest.empty()) return std::move(text);
  std::string whole;
  whole.reserve(size());
  whole.append(text);
  for (const auto& piece : rest) whole.append(piece);
  return whole;
}

error::Result<std::string> to_json_text(const boost::json::value& value) {
  std::string out;
  // On refusal the partial string is dropped and only the error is returned.
  TRY(JsonWriter(out).value(value));
  return out;
}

}  // namespace shell
