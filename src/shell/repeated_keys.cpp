#include "shell/repeated_keys.hpp"

#include "shell/invocation.hpp"

#include <unicode/utf8.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/string.hpp>
#include <boost/json/value_stack.hpp>

namespace shell {

namespace {

using boost::json::error_code;
using boost::json::string_view;

// A JSON pointer's reference token: "~" and "/" escaped.
std::string pointer_token(std::string_view key) {
  std::string token;
  for (char c : key) {
    if (c == '~') {
      token += "~0";
    } else if (c == '/') {
      token += "~1";
    } else {
      token += c;
    }
  }
  return token;
}

// Follows the containers of a document and notes every key its object already had.
class RepeatedKeys {
 public:
  static constexpr std::size_t max_array_size = -1;
  static constexpr std::size_t max_object_size = -1;
  static constexpr std::size_t max_string_size = -1;
  static constexpr std::size_t max_key_size = -1;

  std::vector<std::string> found;

  bool on_document_begin(error_code&) { return true; }
  bool on_document_end(error_code&) { return true; }
  bool on_array_begin(error_code&) { return open(false); }
  bool on_array_end(std::size_t, error_code&) { return close(); }
  bool on_object_begin(error_code&) { return open(true); }
  bool on_object_end(std::size_t, error_code&) { return close(); }
  bool on_string_part(string_view, std::size_t, error_code&) { return true; }
  bool on_string(string_view, std::size_t, error_code&) { return value(); }
  bool on_key_part(string_view part, std::size_t, error_code&) {
    key_.append(part.data(), part.size());
    return true;
  }
  bool on_key(string_view part, std::size_t, error_code&) {
    key_.append(part.data(), part.size());
    Frame& frame = frames_.back();
    frame.member = key_;
    if (!frame.keys.insert(key_).second) found.push_back(frame.path + "/" + pointer_token(key_));
    key_.clear();
    return true;
  }
  bool on_number_part(string_view, error_code&) { return true; }
  bool on_int64(std::int64_t, string_view, error_code&) { return value(); }
  bool on_uint64(std::uint64_t, string_view, error_code&) { return value(); }
  bool on_double(double, string_view, error_code&) { return value(); }
  bool on_bool(bool, error_code&) { return value(); }
  bool on_null(error_code&) { return value(); }
  bool on_comment_part(string_view, error_code&) { return true; }
  bool on_comment(string_view, error_code&) { return true; }

 private:
  struct Frame {
    bool is_object;
    std::string path;
    std::set<std::string> keys;
    std::string member;     // the key of the member being read, in an object
    std::size_t index = 0;  // the index of the element being read, in an array
  };

  // The pointer of the value about to be read.
  std::string child_path() const {
    if (frames_.empty()) return "";
    const Frame& parent = frames_.back();
    return parent.path + "/" +
           (parent.is_object ? pointer_token(parent.member) : std::to_string(parent.index));
  }

  bool open(bool is_object) {
    frames_.push_back(Frame{is_object, child_path(), {}, {}, 0});
    return true;
  }

  bool close() {
    frames_.pop_back();
    return value();
  }

  // A value is complete: the next element of an array has the next index.
  bool value() {
    if (!frames_.empty() && !frames_.back().is_object) ++frames_.back().index;
    return true;
  }

  std::vector<Frame> frames_;
  std::string key_;
};

// Builds the value as boost::json::parse does, and counts the members that the text's objects
// had: objects that end up with fewer had a key more than once.
class CountingBuilder {
 public:
  static constexpr std::size_t max_object_size = boost::json::object::max_size();
  static constexpr std::size_t max_array_size = boost::json::array::max_size();
  static constexpr std::size_t max_key_size = boost::json::string::max_size();
  static constexpr std::size_t max_string_size = boost::json::string::max_size();

  CountingBuilder(unsigned char* buffer, std::size_t size) : stack({}, buffer, size) {
    stack.reset();
  }

  boost::json::value_stack stack;
  std::size_t members = 0;

  bool on_document_begin(error_code&) { return true; }
  bool on_document_end(error_code&) { return true; }
  bool on_object_begin(error_code&) { return true; }
  bool on_object_end(std::size_t n, error_code&) {
    stack.push_object(n);
    members += n;
    return true;
  }
  bool on_array_begin(error_code&) { return true; }
  bool on_array_end(std::size_t n, error_code&) {
    stack.push_array(n);
    return true;
  }
  bool on_key_part(string_view part, std::size_t, error_code&) {
    stack.push_chars(part);
    return true;
  }
  bool on_key(string_view part, std::size_t, error_code&) {
    stack.push_key(part);
    return true;
  }
  bool on_string_part(string_view part, std::size_t, error_code&) {
    stack.push_chars(part);
    return true;
  }
  bool on_string(string_view part, std::size_t, error_code&) {
    stack.push_string(part);
    return true;
  }
  bool on_number_part(string_view, error_code&) { return true; }
  bool on_int64(std::int64_t number, string_view, error_code&) {
    stack.push_int64(number);
    return true;
  }
  bool on_uint64(std::uint64_t number, string_view, error_code&) {
    stack.push_uint64(number);
    return true;
  }
  bool on_double(double number, string_view, error_code&) {
    stack.push_double(number);
    return true;
  }
  bool on_bool(bool flag, error_code&) {
    stack.push_bool(flag);
    return true;
  }
  bool on_null(error_code&) {
    stack.push_null();
    return true;
  }
  bool on_comment_part(string_view, error_code&) { return true; }
  bool on_comment(string_view, error_code&) { return true; }
};

// The members of every object in `value`. The parser's depth limit bounds the recursion.
std::size_t distinct_members(const boost::json::value& value) {
  std::size_t count = 0;
  if (const auto* object = value.if_object()) {
    count += object->size();
    for (const auto& member : *object) count += distinct_members(member.value());
  } else if (const auto* array = value.if_array()) {
    for (const auto& element : *array) count += distinct_members(element);
  }
  return count;
}

// A save's message is mostly its document's text, and the parser reads a string that holds an
// escape (a document has a line feed on every line) byte by byte: a megabyte costs milliseconds.
// So each long string value is cut out of the text before the parse, unescaped here a run at a
// time, and put back into the value, the parser seeing a short placeholder in its place. Whatever
// a string holds that is not read plainly here (a surrogate escape, a control character, bad
// UTF-8), and any text that holds the placeholders' NUL escape itself, is left to the parser.
constexpr std::size_t kLongString = 16 * 1024;
constexpr std::string_view kPlaceholder = "\\u0000long-";
constexpr std::string_view kPlaceholderValue = std::string_view("\0long-", 6);

struct CutText {
  std::string text;                          // with a placeholder for each long string
  std::vector<boost::json::string> strings;  // unescaped, by the placeholder's number
};

// The closing quote of the string that opens at `open`, or npos: the first quote after it that
// an even number of backslashes precedes.
std::size_t string_end(std::string_view text, std::size_t open) {
  for (std::size_t quote = text.find('"', open + 1); quote != std::string_view::npos;
       quote = text.find('"', quote + 1)) {
    std::size_t backslashes = 0;
    while (text[quote - 1 - backslashes] == '\\') ++backslashes;
    if (backslashes % 2 == 0) return quote;
  }
  return std::string_view::npos;
}

// Every byte is at least a space and the bytes are UTF-8, as a string's raw text must be. Eight
// bytes at a time while they are printable ASCII.
bool printable_utf8(std::string_view bytes) {
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) return false;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto length = static_cast<std::int32_t>(bytes.size());
  for (std::int32_t at = 0; at < length;) {
    if (at + 8 <= length) {
      std::uint64_t word;
      std::memcpy(&word, data + at, sizeof word);
      if (((word | (word - 0x2020202020202020ULL)) & 0x8080808080808080ULL) == 0) {
        at += 8;
        continue;
      }
    }
    if (data[at] < 0x20) return false;
    if (data[at] < 0x80) {
      ++at;
      continue;
    }
    UChar32 code_point;
    U8_NEXT(data, at, length, code_point);
    if (code_point < 0) return false;
  }
  return true;
}

bool followed_by_colon(std::string_view text, std::size_t from) {
  const std::size_t next = text.find_first_not_of(" \t\n\r", from);
  return next != std::string_view::npos && text[next] == ':';
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_utf8(boost::json::string& out, unsigned code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The character of a one-letter escape, or 0.
char escaped(char letter) {
  switch (letter) {
    case '"':
      return '"';
    case '\\':
      return '\\';
    case '/':
      return '/';
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
  }
  return 0;
}

// The body of a JSON string unescaped, or nothing where it holds what only the parser judges.
std::optional<boost::json::string> unescape_plainly(std::string_view body) {
  if (!printable_utf8(body)) return std::nullopt;
  boost::json::string out;
  out.reserve(body.size());
  for (;;) {
    const std::size_t escape = body.find('\\');
    out.append(string_view(body.substr(0, escape)));
    if (escape == std::string_view::npos) break;
    if (escape + 1 >= body.size()) return std::nullopt;
    std::size_t used = 2;
    if (const char plain = escaped(body[escape + 1])) {
      out += plain;
    } else if (body[escape + 1] == 'u' && escape + 6 <= body.size()) {
      unsigned code = 0;
      for (std::size_t i = escape + 2; i < escape + 6; ++i) {
        const int digit = hex_digit(body[i]);
        if (digit < 0) return std::nullopt;
        code = code * 16 + static_cast<unsigned>(digit);
      }
      if (code == 0 || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
      append_utf8(out, code);
      used = 6;
    } else {
      return std::nullopt;
    }
    body.remove_prefix(escape + used);
  }
  return out;
}

// The text with its long string values (not keys) cut out, or nothing when it has none or holds
// one that is not read plainly.
std::optional<CutText> cut_long_strings(std::string_view text) {
  if (text.size() < kLongString || text.find("\\u0000") != std::string_view::npos) {
    return std::nullopt;
  }
  CutText cut;
  std::size_t copied = 0;
  for (std::size_t open = text.find('"'); open != std::string_view::npos;) {
    const std::size_t close = string_end(text, open);
    if (close == std::string_view::npos) return std::nullopt;
    if (close - open - 1 >= kLongString && !followed_by_colon(text, close + 1)) {
      auto plain = unescape_plainly(text.substr(open + 1, close - open - 1));
      if (!plain) return std::nullopt;
      cut.text.append(text.substr(copied, open - copied));
      cut.text += '"';
      cut.text += kPlaceholder;
      cut.text += std::to_string(cut.strings.size());
      cut.text += '"';
      cut.strings.push_back(std::move(*plain));
      copied = close + 1;
    }
    open = text.find('"', close + 1);
  }
  if (cut.strings.empty()) return std::nullopt;
  cut.text.append(text.substr(copied));
  return cut;
}

// Puts each cut string back where its placeholder is. The parser's depth limit bounds the
// recursion.
void put_back(boost::json::value& value, std::vector<boost::json::string>& strings) {
  if (auto* text = value.if_string()) {
    const std::string_view seen(*text);
    if (!seen.starts_with(kPlaceholderValue)) return;
    const std::size_t index = std::stoul(std::string(seen.substr(kPlaceholderValue.size())));
    *text = std::move(strings.at(index));
  } else if (auto* object = value.if_object()) {
    for (auto& member : *object) put_back(member.value(), strings);
  } else if (auto* array = value.if_array()) {
    for (auto& element : *array) put_back(element, strings);
  }
}

std::vector<std::string> inside(std::vector<std::string> keys, std::string_view args_pointer) {
  std::vector<std::string> found;
  for (auto& key : keys) {
    if (key.size() > args_pointer.size() + 1 && key.starts_with(args_pointer) &&
        key[args_pointer.size()] == '/') {
      found.push_back(key.substr(args_pointer.size()));
    }
  }
  return found;
}

}  // namespace

std::vector<std::string> repeated_keys(std::string_view text) {
  boost::json::basic_parser<RepeatedKeys> parser(boost::json::parse_options{});
  error_code failure;
  parser.write_some(false, text.data(), text.size(), failure);
  if (failure) return {};
  return std::move(parser.handler().found);
}

std::vector<std::string> repeated_argument_keys(std::string_view message_text,
                                                std::string_view args_pointer) {
  return inside(repeated_keys(message_text), args_pointer);
}

CallMessage read_call_message(std::string_view text, std::string_view args_pointer,
                              boost::system::error_code& failure) {
  auto cut = cut_long_strings(text);
  const std::string_view parsed = cut ? std::string_view(cut->text) : text;
  unsigned char buffer[BOOST_JSON_STACK_BUFFER_SIZE];
  boost::json::basic_parser<CountingBuilder> parser(boost::json::parse_options{}, buffer,
                                                    sizeof buffer);
  const std::size_t read = parser.write_some(false, parsed.data(), parsed.size(), failure);
  if (!failure && read < parsed.size()) failure = boost::json::error::extra_data;
  if (failure) return {};
  CallMessage message{parser.handler().stack.release(), {}};
  if (cut) put_back(message.value, cut->strings);
  // Looked for only where there are some, which a count shows at no cost.
  if (distinct_members(message.value) != parser.handler().members) {
    message.repeated_argument_keys = repeated_argument_keys(text, args_pointer);
  }
  return message;
}

}  // namespace shell
