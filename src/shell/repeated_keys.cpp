#include "shell/repeated_keys.hpp"

#include "shell/invocation.hpp"

#include <set>

#include <boost/json/basic_parser_impl.hpp>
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
  unsigned char buffer[BOOST_JSON_STACK_BUFFER_SIZE];
  boost::json::basic_parser<CountingBuilder> parser(boost::json::parse_options{}, buffer,
                                                    sizeof buffer);
  const std::size_t read = parser.write_some(false, text.data(), text.size(), failure);
  if (!failure && read < text.size()) failure = boost::json::error::extra_data;
  if (failure) return {};
  CallMessage message{parser.handler().stack.release(), {}};
  // Looked for only where there are some, which a count shows at no cost.
  if (distinct_members(message.value) != parser.handler().members) {
    message.repeated_argument_keys = repeated_argument_keys(text, args_pointer);
  }
  return message;
}

}  // namespace shell
